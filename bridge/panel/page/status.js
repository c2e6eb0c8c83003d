function render(s, current, src) {
  showOfferAgainst(s.server);
  if (!filled && current) {
    ui.universe.value = s.universe;
    ui.address.value = s.address;
    ui.server.value = s.server;
    fillMerge();
    filled = true;
  }

  setCell(ui.keyDot, ui.keyText, s.configured ? "ok" : "warn", s.configured ? "Clé " + s.key : "Clé à coller");

  const freshIn = s.lastIn >= 0 && s.lastIn < 5;
  let inText;
  if (s.listenError !== "") inText = "Port occupé";
  else if (s.lastIn >= 0) inText = inLabel(s, src) + " · " + ago(s.lastIn);
  else inText = "En attente de la console";
  setCell(ui.inDot, ui.inText, freshIn ? "ok" : s.listenError !== "" ? "bad" : "warn", inText);

  let outCls, outText;
  if (s.error !== "") { outCls = "bad"; outText = "Erreur"; }
  else {
    outCls = s.lastOut >= 0 && s.lastOut < 5 ? "ok" : "warn";
    outText = s.lastOut >= 0 ? "Envoyé " + ago(s.lastOut) : waitingOut(s);
  }
  setCell(ui.outDot, ui.outText, outCls, outText);

  showLine(ui.stateError, s.listenError || s.error);

  setText(ui.ips, s.ips && s.ips.length ? s.ips.join(" · ") : "adresse IP de cet ordinateur");

  const tiles = s.channels.map((v, i) => {
    const tile = document.createElement("li");
    tile.className = "tile";
    const name = document.createElement("span");
    name.className = "tile-name";
    name.textContent = NAMES[i];
    const value = document.createElement("b");
    value.className = "tile-value";
    value.textContent = String(v);
    const track = document.createElement("div");
    track.className = "track";
    track.setAttribute("aria-hidden", "true");
    const bar = document.createElement("div");
    bar.className = "bar";
    bar.style.width = Math.round(v / 2.55) + "%";
    bar.style.opacity = v !== 0 ? "1" : "0";
    track.append(bar);
    tile.append(name, value, track);
    return tile;
  });
  ui.channels.replaceChildren(...tiles);
}

async function tick() {
  const asked = saves;
  try {
    const [s, src] = await Promise.all([api("/api/state"), api("/api/sources").catch(() => null)]);
    render(s, asked === saves, src);
    renderReception(s, src);
  } catch (e) {
    showLine(ui.stateError, NO_ANSWER);
    showUnknown();
  }
}

