function render(s, current, src) {
  showOfferAgainst(s.server);
  followSettings(s, current);

  // The show server refuses the key itself (401, 403): the key is what must change, whatever the
  // bridge holds. The server's reason stays in the error line below.
  const keyRefused = /^Le serveur refuse \((401|403)\)/.test(s.error);
  if (keyRefused) setCell(ui.keyDot, ui.keyText, "bad", "Clé refusée");
  else setCell(ui.keyDot, ui.keyText, s.configured ? "ok" : "warn", s.configured ? "Clé " + s.key : "Clé à coller");
  ui.keyAdvice.hidden = !keyRefused;

  const freshIn = s.lastIn >= 0 && s.lastIn < 5;
  // DMX had flowed and has stopped: the uplink repeats the last values to the show.
  const deskLost = s.lastIn >= 5;
  ui.deskLost.hidden = !deskLost;
  if (deskLost) {
    setText(ui.deskLostText, "La console n’envoie plus rien depuis " + since(s.lastIn) +
      "\u00a0: les téléphones gardent les dernières valeurs.");
  }
  ui.portAdvice.hidden = s.listenError === "";
  let inText;
  if (s.listenError !== "") inText = "Port occupé";
  else if (s.lastIn >= 0) inText = inLabel(s, src) + " · " + ago(s.lastIn);
  else inText = "En attente de la console";
  setCell(ui.inDot, ui.inText, freshIn ? "ok" : s.listenError !== "" ? "bad" : "warn", inText);

  let outCls, outText;
  if (s.error !== "") { outCls = "bad"; outText = "Erreur"; }
  else {
    outCls = s.lastOut >= 0 && s.lastOut < 5 && !deskLost ? "ok" : "warn";
    if (s.lastOut >= 0) outText = (deskLost ? "Dernières valeurs gardées · envoyé " : "Envoyé ") + ago(s.lastOut);
    else outText = waitingOut(s);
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
  const askedForm = formSaves;
  try {
    const [s0, src, ev, settings] = await Promise.all([api("/api/state"), api("/api/sources").catch(() => null),
      api("/api/events").catch(() => null), api("/api/settings").catch(() => null)]);
    const s = await mergeInForce(s0, settings);
    render(s, asked === saves, src);
    renderPreview(s, src);
    renderReception(s, src);
    renderJournal(ev);
    if (settings) {
      renderNetwork(settings, askedForm);
      renderSession(settings, askedForm);
    }
  } catch (e) {
    showLine(ui.stateError, NO_ANSWER);
    showUnknown();
  }
}

