// ---- The tab tells the state from across the room: its title and icon follow each poll's verdicts
// (render, status.js), and return to calm by themselves. The icon is drawn here, as a data URL: no
// request.

const CALM_TITLE = document.title;
const tab = { icon: null, verdict: null };

// The warning of one poll's store (null: the bridge did not answer), the most pressing first, from
// the bridge's verdicts as the status reads them; null when all is well.
function tabVerdict(p) {
  if (!p) return { title: "Le pont ne répond plus", colour: "#52525B" };
  const s = p.state, src = p.sources;
  if (keyRefused(s, src)) return { title: "Clé refusée", colour: "#EF4444" };
  if (s.listenError !== "") return { title: "Port occupé", colour: "#EF4444" };
  if (src.desk.lost) return { title: "Console perdue", colour: "#F59E0B" };
  if (s.error !== "" && src.uplink.refusal === null) return { title: "Serveur injoignable", colour: "#EF4444" };
  if (s.error !== "") return { title: "Serveur du spectacle en erreur", colour: "#EF4444" };
  return null;
}

// A 32 px icon: the brand's rounded square, with a dot of the status colour (green when calm).
function tabIcon(colour) {
  const c = document.createElement("canvas");
  c.width = c.height = 32;
  const g = c.getContext("2d");
  const grad = g.createLinearGradient(0, 0, 32, 32);
  grad.addColorStop(0, "#EC4899");
  grad.addColorStop(0.5, "#7C3AED");
  grad.addColorStop(1, "#06B6D4");
  g.fillStyle = grad;
  g.beginPath();
  g.roundRect(0, 0, 32, 32, 8);
  g.fill();
  g.fillStyle = "#07070B";
  g.beginPath();
  g.arc(16, 16, 11, 0, 2 * Math.PI);
  g.fill();
  g.fillStyle = colour;
  g.beginPath();
  g.arc(16, 16, 8, 0, 2 * Math.PI);
  g.fill();
  return c.toDataURL("image/png");
}

function renderTab(p) {
  const v = tabVerdict(p);
  const key = v ? v.title : "";
  if (key === tab.verdict) return;
  tab.verdict = key;
  document.title = v ? "⚠ " + v.title + " — Pont" : CALM_TITLE;
  if (!tab.icon) {
    tab.icon = document.createElement("link");
    tab.icon.rel = "icon";
    document.head.append(tab.icon);
  }
  tab.icon.href = tabIcon(v ? v.colour : "#22C55E");
}
