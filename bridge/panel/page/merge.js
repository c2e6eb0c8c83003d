// ---- Several desks on the configured universe: the merge rule, a setting of its own that the
// state document does not carry. The form's entry for it (settings.js) reads it as `merge` of the
// settings in force, which settingsInForce adds from the settings document of the same poll.
const MERGE_RULE = { htp: "la plus haute valeur l’emporte", ltp: "la dernière modification l’emporte" };
ui.merge = $("merge");

// The settings in force in one poll's store (base.js): the state document, and the merge rule from
// the settings document; without that one (a bridge that did not give it) the field keeps what it
// shows and a save leaves the rule as it is.
function settingsInForce(p) {
  const s = { ...p.state };
  if (p.settings && p.settings.merge in MERGE_RULE) s.merge = p.settings.merge;
  return s;
}
