// The start with the Windows session: a setting of the installed bridge on Windows only, which
// "/api/settings" carries only there (the field stays hidden elsewhere). The registry keeps it, not
// the state document. The box follows the setting in force until the operator ticks or unticks
// it; a save then sends it, and only then (a request without it leaves it as it is). Until the
// save is accepted the box keeps the operator's choice: a refused save is never shown as saved.
const session = { field: $("session-field"), box: $("session-start"), touched: false, saves: 0 };

session.box.addEventListener("change", () => { session.touched = true; });

function sessionChange() {
  return !session.field.hidden && session.touched ? { startWithWindows: session.box.checked } : {};
}

async function sessionTick() {
  const asked = saves;
  let s;
  try {
    s = await api("/api/settings");
  } catch {
    return;
  }
  if (typeof s.startWithWindows !== "boolean") {
    session.field.hidden = true;
    return;
  }
  session.field.hidden = false;
  // An accepted save since the last answer: the setting in force is the operator's choice now.
  if (asked !== session.saves) {
    session.saves = asked;
    session.touched = false;
  }
  if (!session.touched) session.box.checked = s.startWithWindows;
}

sessionTick();
setInterval(sessionTick, 1000);
