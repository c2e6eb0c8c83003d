// The start with the Windows session: a setting of the installed bridge on Windows only, which
// "/api/settings" carries only there (the field stays hidden elsewhere). The registry keeps it, not
// the state document. The box follows the setting in force until the operator ticks or unticks
// it; a save then sends it, and only then (a request without it leaves it as it is). Until the
// save is accepted the box keeps the operator's choice: a refused save is never shown as saved.
// touchedAt: the value of `formSaves` when the operator ticked or unticked the box; -1 while it follows.
const session = { field: $("session-field"), box: $("session-start"), touchedAt: -1 };

session.box.addEventListener("change", () => { session.touchedAt = formSaves; });

function sessionChange() {
  return !session.field.hidden && session.touchedAt >= 0 ? { startWithWindows: session.box.checked } : {};
}

// At each poll (status.js), with the settings document and the value of `formSaves` when it was asked.
function renderSession(s, asked) {
  if (typeof s.startWithWindows !== "boolean") {
    session.field.hidden = true;
    return;
  }
  session.field.hidden = false;
  // Asked after a save accepted since the operator's change: the setting in force is that choice
  // now. (A save that came before the change, answered meanwhile, leaves the change alone.)
  if (session.touchedAt >= 0 && asked > session.touchedAt) session.touchedAt = -1;
  if (session.touchedAt < 0) session.box.checked = s.startWithWindows;
}

