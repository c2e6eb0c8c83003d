ui.quit.addEventListener("click", async () => {
  if (!confirm("Arrêter le pont\u00a0? La console lumière ne pilotera plus les téléphones.")) return;
  try {
    await api("/api/quit", {});
  } catch (e) {
    return;
  }
  const col = document.createElement("main");
  col.className = "col stopped";
  const h = document.createElement("h1");
  h.textContent = "Pont arrêté.";
  const p = document.createElement("p");
  p.className = "muted";
  p.textContent = "Relancez l’application Tavrin’s Dizur · Veve VID pour le redémarrer.";
  col.append(h, p);
  document.body.replaceChildren(col);
});

