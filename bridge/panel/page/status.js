// Renders one poll's store (base.js) in every part of the page. What it says of the desk and of the
// uplink is the bridge's verdict (the sources document's desk and uplink): no time is weighed here.
function render(p) {
  const s = p.state, src = p.sources;
  const inForce = settingsInForce(p);
  showOfferAgainst(s.server);
  // A document asked for before the latest save may show the settings from before it.
  followSettings(inForce, p.saves === saves);
  renderStatus(s, src, p.settings);
  renderPreview(p);
  renderReception(inForce, src);
  renderJournal(p.events);
  if (p.settings) {
    renderNetwork(p.settings, p.formSaves);
    renderSession(p.settings, p.formSaves);
    renderRefusedServer(p.settings);
  }
  renderTab(p);
}

// The show server refuses the key itself: the key is what must change, whatever the bridge holds.
function keyRefused(s, src) {
  return s.error !== "" && src.uplink.refusal === "key";
}

// `settings`: the settings document, for what the phones do while the desk is silent (null when the
// bridge did not give it: the uplink's default, the last values kept, is said).
function renderStatus(s, src, settings) {
  const desk = src.desk, uplink = src.uplink;
  // The server's reason stays in the error line below.
  const refused = keyRefused(s, src);
  if (refused) setCell(ui.keyDot, ui.keyText, "bad", "Clé refusée");
  else setCell(ui.keyDot, ui.keyText, s.configured ? "ok" : "warn", s.configured ? "Clé " + s.key : "Clé à coller");
  ui.keyAdvice.hidden = !refused;

  // No DMX at all any more, of any universe: the uplink repeats the last values to the show, or
  // makes them black or fades them as the setting says. A desk that sends another universe is not
  // lost; the reception's hint says which one.
  ui.deskLost.hidden = !desk.lost;
  if (desk.lost) {
    setText(ui.deskLostText, "La console n’envoie plus rien depuis " + since(desk.silentFor) + "\u00a0: " +
      silenceClause(settings?.silence, settings?.silenceSeconds) + ".");
  }
  ui.portAdvice.hidden = s.listenError === "";
  let inText;
  if (s.listenError !== "") inText = "Port occupé";
  else if (s.lastIn >= 0) inText = inLabel(s, src) + " · " + ago(s.lastIn);
  else inText = "En attente de la console";
  setCell(ui.inDot, ui.inText, desk.fresh ? "ok" : s.listenError !== "" ? "bad" : "warn", inText);

  let outCls, outText;
  if (s.error !== "") { outCls = "bad"; outText = "Erreur"; }
  else {
    outCls = uplink.fresh && !desk.lost ? "ok" : "warn";
    if (s.lastOut >= 0) outText = sentLabel(src, desk.lost) + ago(s.lastOut);
    else outText = waitingOut(s);
  }
  setCell(ui.outDot, ui.outText, outCls, outText);

  showLine(ui.stateError, typeset(s.listenError || s.error));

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

// What the uplink posts, as the output cell says it: the sources document's `sent` tells when it is
// the setting's black or fade, or a test step.
function sentLabel(src, lost) {
  const sent = src.sent;
  if (sent && sent.test) return "Test des téléphones · envoyé ";
  if (sent && sent.silence === "black") return "Noir · envoyé ";
  if (sent && sent.silence === "fade") return "Fondu au noir · envoyé ";
  return lost ? "Dernières valeurs gardées · envoyé " : "Envoyé ";
}

// One poll, rendered: the store it rendered, or null when the bridge did not answer.
async function tick() {
  try {
    const p = await poll();
    render(p);
    return p;
  } catch (e) {
    showLine(ui.stateError, NO_ANSWER);
    showUnknown();
    renderTab(null);
    return null;
  }
}
