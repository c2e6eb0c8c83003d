// ---- Notices the operator may put away (the takeover line), and the journal copied for a report.

// Shows the notice's line with this text, unless the operator put this same text away: a notice
// comes back only with a new text (another takeover), never by itself.
function showNotice(el, text) {
  const box = el.closest(".notice");
  showLine(el, text);
  box.hidden = !text || box.dataset.dismissed === text;
}

for (const button of document.querySelectorAll(".notice .dismiss")) {
  button.addEventListener("click", () => {
    const box = button.closest(".notice");
    box.dataset.dismissed = box.querySelector(".notice-text").textContent;
    box.hidden = true;
  });
}

const copy = { button: $("journal-copy"), done: $("journal-copied") };

// "04/01/2027 21:04:12", in the computer's own time zone.
function dated(wall) {
  const d = new Date(wall);
  const two = (n) => String(n).padStart(2, "0");
  return two(d.getDate()) + "/" + two(d.getMonth() + 1) + "/" + d.getFullYear() + " " + clock(wall);
}

// The journal as it is shown, oldest first, one dated line per event.
function journalText() {
  const lines = [...journal.list.children].reverse().map((li) => {
    const time = li.querySelector("time");
    return dated(time.dateTime) + " " + li.querySelector("span").textContent;
  });
  const count = journal.count.textContent ? " " + journal.count.textContent : "";
  return "Journal du pont Tavrin’s Dizur · Veve VID" + count + ", copié le " + dated(Date.now()) + "\n" + lines.join("\n") + "\n";
}

copy.button.addEventListener("click", async () => {
  copy.done.hidden = true;
  try {
    await navigator.clipboard.writeText(journalText());
    showLine(copy.done, "Journal copié.");
  } catch (e) {
    showLine(copy.done, "Copie impossible\u00a0: " + e.message);
  }
});
