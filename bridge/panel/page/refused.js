// The server in force, as GET /api/settings tells it: a server that the settings file named and
// that the bridge does not use (which address and why, beside the server field and in the État
// card, until a save puts the default in its place in the file), and the form in which the one in
// force is requested when the operator wrote its name in letters beyond ASCII.
// Asked at load and after each accepted save, the only times it can change.
let refusedAsked = -1;  // the count of saves when it was last asked
async function showRefusedServer() {
  if (refusedAsked === saves) return;
  const asked = saves;
  const line = document.getElementById("server-refused");
  const stateLine = document.getElementById("server-set-aside");
  const inUse = document.getElementById("server-in-use");
  try {
    const settings = await api("/api/settings");
    refusedAsked = asked;
    showLine(inUse, settings.serverInUse ? "Envoyé à\u00a0: " + settings.serverInUse + " (le nom tel qu’il part sur le réseau)." : "");
    const refused = settings.refusedServer;
    if (!refused) { line.hidden = true; stateLine.hidden = true; return; }
    showLine(stateLine, "L’adresse du serveur enregistrée «\u00a0" + refused.server + "\u00a0» n’est pas utilisée\u00a0: " +
      refused.reason + ". Les trames partent vers le serveur par défaut.");
    setText(line, "L’adresse enregistrée «\u00a0" + refused.server + "\u00a0» n’est pas utilisée\u00a0: " + refused.reason +
      ". Le serveur par défaut la remplace\u00a0; enregistrez les réglages pour l’effacer du fichier.");
    line.hidden = false;
    document.getElementById("advanced").open = true;
  } catch (e) {
    // The next second asks again.
  }
}
