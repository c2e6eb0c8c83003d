// A server that the settings file named and that the bridge does not use (the settings document's
// refusedServer): which address and why, beside the server field, until a save puts the default in
// its place in the file. The advanced settings open to show it when it appears.
const refusedLine = $("server-refused");
function renderRefusedServer(st) {
  const refused = st.refusedServer;
  if (!refused) { refusedLine.hidden = true; return; }
  const text = "L’adresse enregistrée «\u00a0" + refused.server + "\u00a0» n’est pas utilisée\u00a0: " + typeset(refused.reason) +
    ". Le serveur par défaut la remplace\u00a0; enregistrez les réglages pour l’effacer du fichier.";
  if (refusedLine.hidden || refusedLine.textContent !== text) $("advanced").open = true;
  setText(refusedLine, text);
  refusedLine.hidden = false;
}
