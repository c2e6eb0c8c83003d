// Sends the settings; the bridge's refusal, or the browser's error, is shown in `errorLine`. True
// when the bridge took them.
async function save(b, errorLine = ui.formError) {
  ui.saved.hidden = true;
  ui.formError.hidden = true;
  errorLine.hidden = true;
  try {
    await api("/api/config", b);
  } catch (e) {
    showLine(errorLine, e.message);
    return false;
  }
  ui.saved.hidden = false;
  ui.key.value = "";
  saves += 1;
  filled = false;
  tick();
  return true;
}

ui.form.addEventListener("submit", (ev) => {
  ev.preventDefault();
  save({
    key: ui.key.value.trim(),
    universe: Number(ui.universe.value) || 0,
    address: Number(ui.address.value) || 1,
    server: ui.server.value.trim(),
  });
});

