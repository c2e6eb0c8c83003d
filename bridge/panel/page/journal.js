// ---- What happened during the show: the « Journal » fold and the line that announces a change of
// hands, from "/api/events" beside each state document. Every line renders an event as the bridge
// made it; nothing here pairs events or judges times.

const journal = {
  list: $("journal-list"), empty: $("journal-empty"), takeover: $("takeover"), count: $("journal-count"),
};

const nb = (n, unit) => n + "\u00a0" + unit;
const quoted = (t) => "«\u00a0" + t + "\u00a0»";

// "21:04:12", in the computer's own time zone.
function clock(wall, seconds = true) {
  const d = new Date(wall);
  const two = (n) => String(n).padStart(2, "0");
  return two(d.getHours()) + ":" + two(d.getMinutes()) + (seconds ? ":" + two(d.getSeconds()) : "");
}

// A source as the bridge heard it: its E1.31 name, else its protocol and address.
function sourceName(src) {
  if (src.protocol === "sacn" && src.name) return quoted(src.name);
  return (src.protocol === "sacn" ? "sACN" : "Art-Net") + (src.address ? " de " + src.address : "");
}

// "« A »", "« A » et « B »", "« A », « B » et 2 autres"
function sourceNames(list, more = 0) {
  const names = list.map(sourceName);
  if (more > 0) names.push(more + (more > 1 ? " autres" : " autre"));
  return names.length < 2 ? names.join("") : names.slice(0, -1).join(", ") + " et " + names[names.length - 1];
}

// Why a source stopped driving, as a sentence about it (a source is feminine: « la source »).
const STOPPED = {
  ended: (n) => n + " a arrêté son flux et ne pilote plus les canaux.",
  silent: (n, src) => n + " s’est tue" + (src.lastPacket ? " (dernier paquet à " + clock(src.lastPacket) + ")" : "") + " et ne pilote plus les canaux.",
  outranked: (n) => n + " ne pilote plus les canaux\u00a0: une source de priorité plus haute l’a remplacée.",
  preview: (n) => n + " ne pilote plus les canaux\u00a0: elle n’envoie plus que des données d’aperçu.",
  network: (n) => n + " ne pilote plus les canaux\u00a0: elle arrive par un réseau que le pont n’écoute pas.",
  universe: (n) => n + " ne pilote plus les canaux\u00a0: le pont n’écoute plus son univers.",
};
// The same, as a clause after the source's name in a takeover.
const STOPPED_CLAUSE = {
  ended: "qui a arrêté son flux",
  silent: "qui s’est tue",
  outranked: "de priorité plus basse",
  preview: "passée en aperçu",
  network: "venue d’un réseau que le pont n’écoute pas",
  universe: "sur un univers que le pont n’écoute plus",
};

// "« A », qui s’est tue" or "« A », qui s’est tue et « B », de priorité plus basse"
function stoppedWithReasons(list, more) {
  const parts = list.map((x) => sourceName(x) + ", " + (STOPPED_CLAUSE[x.reason] ?? x.reason));
  if (more > 0) parts.push(more + (more > 1 ? " autres" : " autre"));
  return parts.join(" et ");
}

// "3 min", "40 s"
function span(seconds) {
  const s = Math.max(0, Math.round(seconds));
  return s < 60 ? nb(s, "s") : nb(Math.round(s / 60), "min");
}

// Who drives, as the subject of a sentence: « « B » pilote » or « « B » et « C » pilotent ».
function drivers(e) {
  const n = e.driving.length + e.drivingMore;
  return sourceNames(e.driving, e.drivingMore) + (n > 1 ? " pilotent" : " pilote");
}

function takeoverSentence(e) {
  const gone = stoppedWithReasons(e.stopped, e.stoppedMore);
  if (e.returning && e.driving.length === 1) return sourceName(e.source) + " est revenue et pilote les canaux à la place de " + gone + ".";
  return drivers(e) + " les canaux à la place de " + gone + ".";
}

const SETTING_NAMES = { key: "clé", universe: "univers", address: "adresse de départ", server: "serveur", merge: "fusion des sources", network: "réseau de la console",
  silence: "si la console se tait", silenceSeconds: "délai" };

// The choice of « Si la console se tait » in a settings change; its delay is a change of its own.
const SILENCE_CHOICE = { hold: "garder le dernier état", black: "passer au noir", fade: "fondu au noir" };

function settingText(k, v) {
  if (k === "key") return v || "effacée";
  if (k === "merge") return MERGE_RULE[v] ?? v;
  if (k === "network") return v || "tous les réseaux";
  if (k === "silence") return SILENCE_CHOICE[v] ?? v;
  if (k === "silenceSeconds") return nb(v, "s");
  return v;
}

// What the phones do while the desk is silent, by the setting « Si la console se tait » (its choice
// and delay, from the settings document or an event), as a clause.
function silenceClause(silence, seconds) {
  if (silence === "black") return "les téléphones passent au noir au bout de " + nb(seconds, "s");
  if (silence === "fade") return "les téléphones font un fondu au noir en " + nb(seconds, "s");
  return "les téléphones gardent les dernières valeurs";
}

// One line of the journal for an event: a sentence with its subject.
function eventText(e) {
  switch (e.kind) {
    case "started": return "Le pont a démarré.";
    case "settings": {
      const parts = Object.entries(e.changes).map(([k, v]) => (SETTING_NAMES[k] ?? k) + " " + settingText(k, v));
      const aside = e.leftAside ? " " + Object.values(e.leftAside).join(" ") : "";
      if (!parts.length && aside) return "Les réglages sont enregistrés." + aside;
      return "Les réglages ont changé" + (parts.length ? "\u00a0: " + parts.join(", ") : "") + "." + aside;
    }
    case "sourceBegan":
      return e.driving.length + e.drivingMore > 1
        ? drivers(e) + " les canaux ensemble (univers " + e.source.universe + ")\u00a0: leurs valeurs sont fusionnées."
        : sourceName(e.source) + " pilote les canaux (univers " + e.source.universe + ").";
    case "sourceStopped": return (STOPPED[e.reason] ?? ((n) => n + " ne pilote plus les canaux."))(sourceName(e.source), e.source);
    case "sourceBack": return sourceName(e.source) + " est revenue et pilote de nouveau les canaux.";
    case "takeover": return takeoverSentence(e);
    case "sourceFlaps":
      return sourceName(e.source) + " s’est tue et est revenue " + e.repeats + " fois en " + span(e.since - e.age) + ".";
    case "sourceBurst":
      return e.repeats > 1
        ? e.repeats + " sources ont piloté les canaux quelques instants chacune en " + span(e.since - e.age) + " (la dernière\u00a0: " + sourceName(e.source) + ")."
        : sourceName(e.source) + " a piloté les canaux quelques instants, puis s’est arrêtée.";
    case "deskSilent": return "La console n’envoie plus rien\u00a0: " + silenceClause(e.silence, e.seconds) + ".";
    case "deskBack": return "La console envoie de nouveau.";
    case "portBusy": return "Le port " + e.port + " (" + (e.protocol === "sacn" ? "sACN" : "Art-Net") + ") est occupé par un autre logiciel.";
    case "portFreed": return "Le port " + e.port + " (" + (e.protocol === "sacn" ? "sACN" : "Art-Net") + ") est libéré et repris par le pont.";
    case "firstFrame": return "Le serveur du spectacle a reçu la première trame.";
    case "refused": return "Le serveur du spectacle refuse les trames (" + e.status + ")" + (e.refusal === "key" ? "\u00a0: la clé est refusée." : ".");
    case "unreachable": return "Le serveur du spectacle est injoignable.";
    case "recovered": return "Le serveur du spectacle reçoit de nouveau les trames.";
    case "phoneTest":
      return "Le test des téléphones («\u00a0" + PHONE_TEST + "\u00a0») " +
        (e.outcome === "deskDrove" ? "a été interrompu\u00a0: une console a repris la main" : "est terminé") +
        "\u00a0; réponses du serveur du spectacle\u00a0: " +
        e.answers.map((a) => (a < 0 ? "non envoyé" : a === 0 ? "aucune réponse" : String(a))).join(", ") + ".";
    case "silenced": return e.silence === "fade"
      ? "La console s’est tue\u00a0: les téléphones passent au noir en fondu de " + nb(e.seconds, "s") + "."
      : "La console s’est tue depuis " + nb(e.seconds, "s") + "\u00a0: les téléphones passent au noir.";
    default: return e.kind;
  }
}

// The latest change of hands that the bridge still announces (a takeover, or a desk back after it
// fell silent), as it said it: « 21:04 — « Backup desk » pilote les canaux à la place de « Main
// desk », qui s’est tue. »
function takeoverText(ev) {
  const e = ev.takeover === null || ev.takeover === undefined ? null : ev.events[ev.takeover];
  return e ? clock(e.wall, false) + " — " + eventText(e) : null;
}

function renderJournal(ev) {
  if (!ev) return;
  const items = ev.events.slice().reverse().map((e) => {
    const li = document.createElement("li");
    const time = document.createElement("time");
    time.dateTime = new Date(e.wall).toISOString();
    time.textContent = clock(e.wall);
    const text = document.createElement("span");
    text.textContent = eventText(e);
    const age = document.createElement("span");
    age.className = "muted";
    age.textContent = ago(e.age);
    li.append(time, " ", text, " ", age);
    return li;
  });
  journal.list.replaceChildren(...items);
  journal.empty.hidden = items.length !== 0;
  setText(journal.count, ev.count > ev.events.length ? "(les " + ev.events.length + " derniers sur " + ev.count + ")" : "");
  const t = takeoverText(ev);
  showNotice(journal.takeover, t);
}
