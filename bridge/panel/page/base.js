// The bridge refuses every request but a GET unless it carries this header with this value;
// another site's page cannot add it without a pre-flight, which the bridge refuses too.
const TL = "1";
const NAMES = ["Grad.", "Rouge", "Vert", "Bleu", "Effet", "Vitesse", "Mémoire", "Tempo"];
// The show-server address built into the bridge, in force until a hand-over or the operator sets one.
const DEFAULT_SERVER = "@PONT_DEFAULT_SERVER@";
const NO_ANSWER = "Le pont ne répond plus. Relancez l’application.";

// Counts the accepted saves. A state document asked for before the latest one may show the
// settings from before it, and so must not fill the form.
let saves = 0;
// Counts the accepted saves of the form itself, the only ones that carry the network and start with
// Windows fields: a change there waits for such a save, whatever the universe fix or a link's offer save.
let formSaves = 0;
// The store of the latest poll that the bridge answered (poll), null before the first.
let latest = null;

const $ = (id) => document.getElementById(id);
const ui = {
  keyDot: $("key-dot"), keyText: $("key-text"),
  inDot: $("in-dot"), inText: $("in-text"),
  outDot: $("out-dot"), outText: $("out-text"),
  stateError: $("state-error"), channels: $("channels"), ips: $("ips"),
  form: $("settings"), key: $("key"), universe: $("universe"), address: $("address"), server: $("server"),
  saved: $("saved"), formError: $("form-error"), quit: $("quit"),
  keyAdvice: $("key-advice"), deskLost: $("desk-lost"), deskLostText: $("desk-lost-text"), portAdvice: $("port-advice"),
  offer: $("offer"), offerKey: $("offer-key"), offerUniverse: $("offer-universe"), offerAddress: $("offer-address"),
  offerServer: $("offer-server"), offerCalm: $("offer-server-changed"), offerWarning: $("offer-warning"), offerWarningLead: $("offer-warning-lead"),
  offerHost: $("offer-host"), offerInstead: $("offer-instead"),
  offerSave: $("offer-save"), offerCancel: $("offer-cancel"), offerError: $("offer-error"), offerHelp: $("offer-help"),
};

async function api(path, body) {
  const init = body === undefined ? {} : {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-TL": TL },
    body: JSON.stringify(body),
  };
  const res = await fetch(path, init);
  const text = await res.text();
  if (!res.ok) throw new Error(text);
  return JSON.parse(text);
}

// The events and settings documents as the bridge last gave them, asked for again only when the
// sources document's `versions` names another version than the copy's, when the last attempt
// failed, or when a save came since the copy was asked for (what a save left aside is read from the
// poll after it). Each: { doc, version, at (performance.now() when it came), saves, failed }.
const copies = { events: null, settings: null };

// A copy asked for now, after the sources document that gave `version`: asked after it, it is at
// least as new as that version (one newer is asked again at the next poll, which does no harm).
async function fetchCopy(name, version) {
  const asked = saves;
  try {
    const doc = await api("/api/" + name);
    copies[name] = { doc, version, at: performance.now(), saves: asked, failed: false };
  } catch {
    if (copies[name]) copies[name].failed = true;
    else copies[name] = { doc: null, version, at: 0, saves: asked, failed: true };
  }
}

const stale = (c, version) => !c || c.failed || c.saves !== saves || c.version !== version;

// The events document as if asked for now: each age (and the age of the first of a folded line)
// advanced by the time since the copy came.
function eventsNow(c) {
  if (!c.doc) return null;
  const later = (performance.now() - c.at) / 1000;
  const aged = (e) => ({ ...e, age: e.age + later, ...("since" in e ? { since: e.since + later } : {}) });
  return { ...c.doc, events: c.doc.events.map(aged) };
}

// One poll: the bridge's documents, asked for here and nowhere else, in one store that every
// script then reads (render, status.js). The state and the sources each time, in one go; the events
// and the settings when the sources document says they changed. `saves` and `formSaves`: their
// counts when it was asked for. The events and the settings are the last copies the bridge gave,
// null while it has given none.
async function poll() {
  const asked = { saves, formSaves };
  const [state, sources] = await Promise.all([api("/api/state"), api("/api/sources")]);
  const versions = sources.versions;
  await Promise.all(["events", "settings"].filter((name) => stale(copies[name], versions[name]))
    .map((name) => fetchCopy(name, versions[name])));
  latest = { state, sources, events: copies.events && eventsNow(copies.events), settings: copies.settings && copies.settings.doc, ...asked };
  return latest;
}

// The bridge's own sentences (its errors and refusals) as the page shows them: a no-break space
// before « : » and « ? », as French typography wants. The documents keep their bytes.
function typeset(text) {
  return text.replaceAll(" :", "\u00a0:").replaceAll(" ?", "\u00a0?");
}

function ago(s) {
  if (s < 0) return "";
  if (s < 2) return "à l’instant";
  return "il y a " + since(s);
}

// "12\u00a0s", "3\u00a0min": a duration in seconds, rounded.
function since(s) {
  if (s < 60) return Math.round(s) + "\u00a0s";
  return Math.round(s / 60) + "\u00a0min";
}

// Writes only on change, so that assistive technology does not hear the same words every second.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function setCell(dot, textEl, cls, text) {
  dot.className = "dot " + cls;
  setText(textEl, text);
}

function showLine(el, text) {
  if (text) { setText(el, text); el.hidden = false; } else { el.hidden = true; }
}

