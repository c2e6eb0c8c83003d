// ---- Several desks on the configured universe: the merge rule, a setting of its own that the
// state document does not carry. The form's entry for it (settings.js) reads it as `merge` of the
// settings in force, which "/api/settings" adds to each state document here.
const MERGE_RULE = { htp: "la plus haute valeur l’emporte", ltp: "la dernière modification l’emporte" };
ui.merge = $("merge");
// What the show is sent once the desk falls silent: the same kind of setting, read the same way.
const SILENCE = { hold: "garder le dernier état", black: "passer au noir après N s", fade: "fondu au noir en N s" };
ui.silence = $("silence");
ui.silenceSeconds = $("silence-seconds");

// `settings`: the settings document, or a promise of it; without it (a bridge that did not answer)
// the field keeps what it shows and a save leaves the rule as it is.
async function mergeInForce(s, settings = api("/api/settings")) {
  try {
    const doc = await settings;
    if (doc && doc.merge in MERGE_RULE) s.merge = doc.merge;
    if (doc && doc.silence in SILENCE) {
      s.silence = doc.silence;
      s.silenceSeconds = doc.silenceSeconds;
    }
  } catch (e) {
    // As without it.
  }
  return s;
}
