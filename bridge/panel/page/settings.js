async function save(b) {
  ui.saved.hidden = true;
  ui.formError.hidden = true;
  try {
    await api("/api/config", b);
  } catch (e) {
    showLine(ui.formError, e.message);
    return;
  }
  ui.saved.hidden = false;
  ui.key.value = "";
  saves += 1;
  filled = false;
  tick();
}

ui.form.addEventListener("submit", (ev) => {
  ev.preventDefault();
  save({
    key: ui.key.value.trim(),
    universe: Number(ui.universe.value) || 0,
    address: Number(ui.address.value) || 1,
    server: ui.server.value.trim(),
    merge: ui.merge.value,
  });
});

