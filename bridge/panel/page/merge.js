// ---- Several desks on the configured universe: the merge rule, a setting of its own that the
// state document does not carry. The form's entry for it (settings.js) reads it as `merge` of the
// settings in force, which settingsInForce adds from the settings document of the same poll.
const MERGE_RULE = { htp: "la plus haute valeur l’emporte", ltp: "la dernière modification l’emporte" };
ui.merge = $("merge");
// What the show is sent once the desk falls silent: the same kind of setting, read the same way.
const SILENCE = { hold: "garder le dernier état", black: "passer au noir après N s", fade: "fondu au noir en N s" };
ui.silence = $("silence");
ui.silenceSeconds = $("silence-seconds");

// The settings in force in one poll's store (base.js): the state document, and the merge rule and
// the silence setting from the settings document; without that one (a bridge that did not give it)
// the fields keep what they show and a save leaves those settings as they are.
function settingsInForce(p) {
  const s = { ...p.state };
  if (p.settings && p.settings.merge in MERGE_RULE) s.merge = p.settings.merge;
  if (p.settings && p.settings.silence in SILENCE) {
    s.silence = p.settings.silence;
    s.silenceSeconds = p.settings.silenceSeconds;
  }
  return s;
}
