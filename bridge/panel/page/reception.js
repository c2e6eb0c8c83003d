// ---- Reception: who sends, on which universe, and what to do when it is not what the show needs.
// Fed by "/api/sources" beside each state document; nothing here touches the settings form.

const PROTOCOL = { artnet: "Art-Net", sacn: "sACN" };
// A source's role, by the bridge's verdict.
const ROLE = {
  driving: "Pilote les canaux",
  merged: "Pilote les canaux (fusionnée)",
  otherUniverse: "Autre univers",
  otherNetwork: "Ignorée\u00a0: autre réseau",
  outranked: "Ignorée\u00a0: priorité plus basse",
  preview: "Ignorée\u00a0: aperçu seulement",
  ended: "A arrêté son flux",
};
const rx = {
  card: $("state-title").closest("section"),
  advice: $("advice"), adviceText: $("advice-text"), fix: $("fix-universe"),
  quiet: $("quiet"), quietIps: $("quiet-ips"), quietUniverse: $("quiet-universe"),
  merged: $("merged"), counts: $("counts"), offered: $("offered"), none: $("sources-none"), table: $("sources-table"), rows: $("sources-rows"),
};
// The protocol last named in the console cell, kept while the sources no longer say (the sources of
// a desk that stopped a while ago are forgotten).
let lastLabel = "";
// The settings of the last state document: the one-click universe fix changes the universe alone.
let held = null;

// Protocol of the latest packet of the configured universe and, with several sources, their number.
// Without a sources document (a test that renders a state document alone), the counters decide.
function inLabel(s, src) {
  if (!src) return s.artnet !== 0 ? "Art-Net" : "sACN";
  const mine = src.universe === s.universe;
  const label = (mine && PROTOCOL[src.lastProtocol]) || lastLabel || (s.artnet !== 0 ? "Art-Net" : "sACN");
  lastLabel = label;
  // Only the sources that drive the channels count; the details list the others with their role.
  return mine && src.drivingSources > 1 ? label + " · " + src.drivingSources + "\u00a0sources" : label;
}

// The uplink before the show server has taken a frame: what it waits for.
function waitingOut(s) {
  if (!s.configured) return "En attente de la clé";
  if (s.lastIn < 0) return "En attente de la console";
  if (s.channels.every((v) => v === 0)) return "En attente d’une valeur de la console";
  return "Envoi en cours";
}

// "0", "0 et 2", "0, 2 et 5"
function inWords(items) {
  return items.length < 2 ? items.join("") : items.slice(0, -1).join(", ") + " et " + items[items.length - 1];
}

function packets(n) {
  return n + (n > 1 ? "\u00a0paquets" : "\u00a0paquet");
}

function who(x) {
  return x.protocol === "sacn" && x.name ? "«\u00a0" + x.name + "\u00a0» (" + x.address + ")" : PROTOCOL[x.protocol] + " de " + x.address;
}

// The universes a source offers that the bridge may listen to.
const listenable = (u) => u >= 1 && u <= 63999;

// One sentence, and the universes its fix may choose from, for what the operator should know
// first; or null. Nothing of the configured universe is heard (the bridge's verdict: no live source
// there), and some sources send, or announce, other universes.
function adviceFor(s, src) {
  if (!src || src.universe !== s.universe || src.configuredSources > 0) return null;
  const others = src.universes.filter((u) => u.universe !== s.universe);
  if (others.length) {
    const list = others.map((u) => u.universe);
    const text = (list.length === 1 ? "La console envoie l’univers " : "La console envoie les univers ") + inWords(list) +
      ", le pont écoute l’univers " + s.universe + "." + (list.length > 1 ? " Lequel écouter\u00a0?" : "");
    return { text, fixes: list.filter((u) => u <= 63999).slice(0, 4) };
  }
  // A multicast desk on another universe is not heard at all (its group is not joined): its universe
  // discovery names it and the universes it sends. Offers come in the order the bridge first heard
  // them, so a source that announces more often gains nothing; when several offer, all are named
  // and the fix asks which.
  const offered = (src.offered || []).filter((o) => o.universes.some(listenable));
  if (!offered.length || offered.some((o) => o.universes.includes(s.universe))) return null;
  const shown = (list) => list.length > 5 ? list.slice(0, 4).map(String).concat([list.length - 4 + " autres"]) : list.map(String);
  const fixes = [...new Set(offered.flatMap((o) => o.universes.filter(listenable)))].slice(0, 4);
  if (offered.length === 1) {
    const o = offered[0];
    const text = "La console " + (o.name ? "«\u00a0" + o.name + "\u00a0» " : "") +
      (o.universes.length === 1 ? "envoie l’univers " : "envoie les univers ") + inWords(shown(o.universes)) +
      " en sACN, le pont écoute l’univers " + s.universe + "." + (fixes.length > 1 ? " Lequel écouter\u00a0?" : "");
    return { text, fixes };
  }
  const text = "Plusieurs sources annoncent des univers en sACN\u00a0: " + inWords(offered.map((o) =>
    (o.name ? "«\u00a0" + o.name + "\u00a0» (" + o.address + ")" : o.address) + " " +
    (o.universes.length === 1 ? "l’univers " : "les univers ") + inWords(shown(o.universes)))) +
    "\u00a0; le pont écoute l’univers " + s.universe + "." + (fixes.length > 1 ? " Lequel écouter\u00a0?" : "");
  return { text, fixes };
}

// Several sources drive the configured universe: no fault, their values are merged. A calm line
// names them and the rule in force.
function mergedLine(s, src) {
  if (!src || src.universe !== s.universe || !src.sharedTop) return null;
  const top = src.sources.filter((x) => x.verdict === "merged");
  return "Sources fusionnées sur l’univers " + s.universe + "\u00a0: " + inWords(top.map(who)) + ". Sur chaque canal, " +
    MERGE_RULE[src.merge] + ".";
}

function sourceRow(x) {
  const tr = document.createElement("tr");
  if (!x.drives) tr.className = "ignored";
  const cells = [
    ["Protocole", PROTOCOL[x.protocol] ?? x.protocol],
    ["Source", (x.name ? "«\u00a0" + x.name + "\u00a0» · " + x.address : x.address) +
      (x.sharedId ? " · même identifiant qu’un autre émetteur (à corriger sur l’émetteur)" : "")],
    ["Univers", String(x.universe)],
    ["Priorité", x.priority === null ? "—" : String(x.priority)],
    ["Paquets/s", String(x.packetsPerSecond)],
    ["Dernier paquet", ago(x.age)],
    ["Rôle", ROLE[x.verdict] ?? x.verdict],
  ];
  for (const [label, text] of cells) {
    const td = document.createElement("td");
    td.dataset.label = label;
    td.textContent = text;
    tr.append(td);
  }
  if (x.drives) tr.lastChild.className = "drives";
  return tr;
}

function renderReception(s, src) {
  held = s;
  rx.card.classList.remove("stale");
  setText(rx.counts, "Reçus depuis le démarrage\u00a0: Art-Net " + packets(s.artnet) + " · sACN " + packets(s.sacn) +
    (src && src.discoveryMalformed > 0 ? " · découverte sACN mal formée\u00a0: " + packets(src.discoveryMalformed) : "") +
    (src && src.overPriority > 0 ? " · sACN de priorité au-delà de 200, ignorés\u00a0: " + packets(src.overPriority) : "") +
    (src && src.otherNetwork && src.otherNetwork.artnet + src.otherNetwork.sacn > 0
      ? " · ignorés, venus d’un autre réseau\u00a0: Art-Net " + packets(src.otherNetwork.artnet) + " · sACN " + packets(src.otherNetwork.sacn)
      : ""));
  const offered = src ? src.offered || [] : [];
  rx.offered.hidden = offered.length === 0;
  setText(rx.offered, offered.length === 0 ? "" : "Univers annoncés en sACN\u00a0: " + offered.map((o) =>
    (o.name ? "«\u00a0" + o.name + "\u00a0» (" + o.address + ")" : o.address) + "\u00a0: " +
    o.universes.slice(0, 16).join(", ") + (o.universes.length > 16 ? "…" : "")).join("\u00a0; "));
  const list = src ? src.sources : [];
  rx.table.hidden = list.length === 0;
  rx.none.hidden = list.length !== 0;
  rx.rows.replaceChildren(...list.map(sourceRow));

  showLine(rx.merged, mergedLine(s, src));
  const advice = adviceFor(s, src);
  rx.advice.hidden = !advice;
  // One button per universe the fix may choose: the first is the page's own, the others follow it.
  for (const b of rx.advice.querySelectorAll(".fix-more")) b.remove();
  if (advice) {
    setText(rx.adviceText, advice.text);
    rx.fix.hidden = advice.fixes.length === 0;
    advice.fixes.forEach((u, i) => {
      const b = i === 0 ? rx.fix : rx.fix.cloneNode();
      if (i > 0) {
        b.removeAttribute("id");
        b.className = "fix-more";
        b.addEventListener("click", () => fixUniverse(b));
        rx.advice.append(b);
      }
      setText(b, "Écouter l’univers " + u);
      b.dataset.universe = String(u);
    });
  }

  // Nothing at all since start (the bridge's verdict): a port blocked by the firewall looks exactly
  // like this.
  const quiet = !!src && src.desk.quiet && s.listenError === "";
  rx.quiet.hidden = !quiet;
  if (quiet) {
    setText(rx.quietIps, s.ips && s.ips.length ? s.ips.join(" · ") : "adresse IP de cet ordinateur");
    setText(rx.quietUniverse, String(s.universe));
  }
}

// The bridge does not answer: no colour and no advice is left over from its last answer, and the
// channel bars fade. The texts stay as they were, their ages no longer counting.
function showUnknown() {
  for (const dot of [ui.keyDot, ui.inDot, ui.outDot]) dot.className = "dot";
  rx.card.classList.add("stale");
  rx.advice.hidden = true;
  rx.merged.hidden = true;
  rx.quiet.hidden = true;
}

async function fixUniverse(button) {
  if (!held) return;
  button.disabled = true;
  await save(await settingsBody({ universe: Number(button.dataset.universe) }, false));
  button.disabled = false;
}
rx.fix.addEventListener("click", () => fixUniverse(rx.fix));

