// ---- Several desks on the configured universe: the merge rule, a setting of its own that the
// state document does not carry. The form's entry for it (settings.js) reads it as `merge` of the
// settings in force, which "/api/settings" adds to each state document here.
const MERGE_RULE = { htp: "la plus haute valeur l’emporte", ltp: "la dernière modification l’emporte" };
ui.merge = $("merge");

// `settings`: the settings document, or a promise of it; without it (a bridge that did not answer)
// the field keeps what it shows and a save leaves the rule as it is.
async function mergeInForce(s, settings = api("/api/settings")) {
  try {
    const doc = await settings;
    if (doc && doc.merge in MERGE_RULE) s.merge = doc.merge;
  } catch (e) {
    // As without it.
  }
  return s;
}
