// ---- What happened during the show: the « Journal » fold and the announcement of a new source
// that drives the channels, from "/api/events" beside each state document.

const journal = {
  list: $("journal-list"), empty: $("journal-empty"), takeover: $("takeover"), count: $("journal-count"),
};
// A takeover stays announced this long (seconds).
const TAKEOVER_SHOWN = 300;

const nb = (n, unit) => n + "\u00a0" + unit;
const quoted = (t) => "«\u00a0" + t + "\u00a0»";

// "21:04:12", in the computer's own time zone.
function clock(wall, seconds = true) {
  const d = new Date(wall);
  const two = (n) => String(n).padStart(2, "0");
  return two(d.getHours()) + ":" + two(d.getMinutes()) + (seconds ? ":" + two(d.getSeconds()) : "");
}

function sourceName(src) {
  if (!src) return "une source";
  if (src.protocol === "sacn" && src.name) return quoted(src.name);
  return (src.protocol === "sacn" ? "sACN" : "Art-Net") + (src.address ? " de " + src.address : "");
}

const STOPPED = {
  silent: "s’est tu",
  terminated: "a été arrêtée par la console",
  outranked: "a une priorité plus basse",
  elsewhere: "n’envoie plus l’univers écouté",
};

const SETTING_NAMES = { key: "clé", universe: "univers", address: "adresse de départ", server: "serveur", merge: "fusion des sources",
  silence: "si la console se tait", silenceSeconds: "délai (s)" };

// One line of the journal for an event.
function eventText(e) {
  switch (e.kind) {
    case "started": return "Pont démarré.";
    case "settings": {
      const parts = Object.entries(e.changes).map(([k, v]) => (SETTING_NAMES[k] ?? k) + " " + (k === "key" ? v || "effacée" : v));
      return "Réglages changés" + (parts.length ? "\u00a0: " + parts.join(", ") : "") + ".";
    }
    case "sourceBegan": return sourceName(e.source) + " pilote les canaux (univers " + e.source.universe + ").";
    case "sourceStopped": return sourceName(e.source) + " ne pilote plus les canaux\u00a0: " + (STOPPED[e.reason] ?? e.reason) + ".";
    case "deskSilent": return "La console n’envoie plus rien sur l’univers " + e.universe + "\u00a0: les téléphones gardent les dernières valeurs.";
    case "deskBack": return "La console envoie de nouveau l’univers " + e.universe + ".";
    case "portBusy": return "Port " + e.port + " (" + (e.protocol === "sacn" ? "sACN" : "Art-Net") + ") occupé par un autre logiciel.";
    case "portFreed": return "Port " + e.port + " (" + (e.protocol === "sacn" ? "sACN" : "Art-Net") + ") libéré et repris par le pont.";
    case "firstFrame": return "Le serveur du spectacle a reçu la première trame.";
    case "refused": return "Le serveur du spectacle refuse les trames (" + e.status + ")" + (e.status === 401 || e.status === 403 ? "\u00a0: clé refusée." : ".");
    case "unreachable": return "Serveur du spectacle injoignable.";
    case "recovered": return "Le serveur du spectacle reçoit de nouveau les trames.";
    case "phoneTest": return "Test des téléphones («\u00a0" + PHONE_TEST + "\u00a0»)\u00a0: " +
      (e.outcome === "deskDrove" ? "interrompu, une console lumière a repris la main" : "terminé") + "\u00a0; réponses du serveur\u00a0: " +
      e.answers.map((a) => (a < 0 ? "non envoyé" : a === 0 ? "aucune réponse" : String(a))).join(", ") + ".";
    case "silenced": return e.silence === "fade"
      ? "La console se tait\u00a0: fondu au noir des téléphones en " + nb(e.seconds, "s") + "."
      : "La console se tait depuis " + nb(e.seconds, "s") + "\u00a0: les téléphones passent au noir.";
    default: return e.kind;
  }
}

// The latest source that began to drive within TAKEOVER_SHOWN, said with the one that stopped
// just before it, if any: « 21:04 — « Backup desk » pilote les canaux (« Main desk » s’est tu). »
function takeoverText(events) {
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i];
    if (e.age > TAKEOVER_SHOWN) return null;
    if (e.kind !== "sourceBegan") continue;
    const gone = events.find((x) => x.kind === "sourceStopped" && Math.abs(x.age - e.age) <= 5);
    if (!gone) continue;
    return clock(e.wall, false) + " — " + sourceName(e.source) + " pilote les canaux (" + sourceName(gone.source) + " " +
      (STOPPED[gone.reason] ?? gone.reason) + ").";
  }
  return null;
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
  const t = takeoverText(ev.events);
  showNotice(journal.takeover, t);
}
