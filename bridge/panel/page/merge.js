// ---- Several desks on the configured universe: the merge rule, a setting of its own that the
// state document does not carry. The form's entry for it (settings.js) reads it as `merge` of the
// settings in force, which "/api/settings" adds to each state document here.
const MERGE_RULE = { htp: "la plus haute valeur l’emporte", ltp: "la dernière modification l’emporte" };
ui.merge = $("merge");

async function mergeInForce(s) {
  try {
    const settings = await api("/api/settings");
    if (settings.merge in MERGE_RULE) s.merge = settings.merge;
  } catch (e) {
    // Without it the field keeps what it shows and a save leaves the rule as it is.
  }
  return s;
}
