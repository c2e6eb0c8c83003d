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

// One poll: the bridge's documents, asked for together here and nowhere else, in one store that
// every script then reads (render, status.js). `saves` and `formSaves`: their counts when it was
// asked for. The events and the settings are null when the bridge did not give them.
async function poll() {
  const asked = { saves, formSaves };
  const [state, sources, events, settings] = await Promise.all([api("/api/state"), api("/api/sources"),
    api("/api/events").catch(() => null), api("/api/settings").catch(() => null)]);
  latest = { state, sources, events, settings, ...asked };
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

