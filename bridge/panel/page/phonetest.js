// ---- « Tester les téléphones »: the bridge posts a short named sequence to the show, offered only
// while no desk drives (the sources document's verdict), after a confirmation.

const phones = { button: $("phone-test"), note: $("phone-test-note") };
const PHONE_TEST = "grad. plein en blanc, rouge, vert, bleu";
const PHONE_TEST_ASK = "Tester les téléphones\u00a0?\n\nLes téléphones connectés au spectacle vont afficher tout de suite la séquence de test («\u00a0" +
  PHONE_TEST + "\u00a0», 1\u00a0s chacun), puis de nouveau l’état en cours.";

function renderPhoneTest(s, src) {
  phones.button.hidden = !(s.configured && src && src.drivingSources === 0);
}

phones.button.addEventListener("click", async () => {
  phones.note.hidden = true;
  if (!window.confirm(PHONE_TEST_ASK)) return;
  try {
    await api("/api/phonetest", {});
    showLine(phones.note, "Test lancé\u00a0: son résultat s’inscrit dans le journal.");
  } catch (e) {
    showLine(phones.note, e.message.trim());
  }
});
