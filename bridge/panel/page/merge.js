// ---- Several desks on the configured universe: the merge rule, a setting of its own read from
// "/api/settings" (the state document does not carry it) and saved with the form.
const MERGE_RULE = { htp: "la plus haute valeur l’emporte", ltp: "la dernière modification l’emporte" };
ui.merge = $("merge");

// Fills the field as the others are filled: when the page opens, and again after each accepted save.
async function fillMerge() {
  try {
    const settings = await api("/api/settings");
    if (settings.merge in MERGE_RULE) ui.merge.value = settings.merge;
  } catch (e) {
    // The state poll reports a bridge that does not answer.
  }
}
