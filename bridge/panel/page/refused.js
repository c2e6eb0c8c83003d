// The server in force, as the settings document tells it: a server that the settings file named
// and that the bridge does not use (refusedServer: which address and why, beside the server field
// and in the État card, until a save puts the default in its place in the file; the advanced
// settings open to show it when it appears), and the form in which the one in force is requested
// when the operator wrote its name in letters beyond ASCII (serverInUse).
const refusedLine = $("server-refused");
const setAsideLine = $("server-set-aside");
const inUseLine = $("server-in-use");
function renderRefusedServer(st) {
  showLine(inUseLine, st.serverInUse ? "Envoyé à\u00a0: " + st.serverInUse + " (le nom tel qu’il part sur le réseau)." : "");
  const refused = st.refusedServer;
  if (!refused) { refusedLine.hidden = true; setAsideLine.hidden = true; return; }
  const reason = typeset(refused.reason);
  showLine(setAsideLine, "L’adresse du serveur enregistrée «\u00a0" + refused.server + "\u00a0» n’est pas utilisée\u00a0: " +
    reason + ". Les trames partent vers le serveur par défaut.");
  const text = "L’adresse enregistrée «\u00a0" + refused.server + "\u00a0» n’est pas utilisée\u00a0: " + reason +
    ". Le serveur par défaut la remplace\u00a0; enregistrez les réglages pour l’effacer du fichier.";
  if (refusedLine.hidden || refusedLine.textContent !== text) $("advanced").open = true;
  setText(refusedLine, text);
  refusedLine.hidden = false;
}
