// A server that the settings file named and that the bridge does not use (GET /api/settings): which
// address and why, beside the server field, until a save puts the default in its place in the file.
// Asked at load and after each accepted save, the only times it can change.
let refusedAsked = -1;  // the count of saves when it was last asked
async function showRefusedServer() {
  if (refusedAsked === saves) return;
  const asked = saves;
  const line = document.getElementById("server-refused");
  try {
    const refused = (await api("/api/settings")).refusedServer;
    refusedAsked = asked;
    if (!refused) { line.hidden = true; return; }
    setText(line, "L’adresse enregistrée «\u00a0" + refused.server + "\u00a0» n’est pas utilisée\u00a0: " + refused.reason +
      ". Le serveur par défaut la remplace\u00a0; enregistrez les réglages pour l’effacer du fichier.");
    line.hidden = false;
    document.getElementById("advanced").open = true;
  } catch (e) {
    // The next second asks again.
  }
}
