// ---- What the phones show: the frame sent to the show as one colour, beside the channel strip,
// with the other channels in words.

const preview = { box: $("preview"), swatch: $("swatch"), light: $("preview-light"), words: $("preview-words"), held: $("preview-held") };

// Red, green and blue scaled by the dimmer, as the phones mix them.
function frameColour(ch) {
  const scaled = (v) => Math.round((v * ch[0]) / 255);
  return [scaled(ch[1]), scaled(ch[2]), scaled(ch[3])];
}

// The show gives the effect, speed and tempo values no names of their own: they are told as
// numbers. The memory travels in steps of 4 (memory 3 is the value 12).
function frameWords(ch) {
  return "Effet " + ch[4] + " · vitesse " + ch[5] + " · mémoire " + Math.floor(ch[6] / 4) + " · tempo " + ch[7];
}

// One poll's store (base.js): the sources document's `sent` is the frame the uplink posts (a silent
// desk's last frame, faded or black as the settings say, or a step of the phones' test); before the
// first post, the channels.
function renderPreview(p) {
  const s = p.state, src = p.sources;
  const sent = src.sent;
  const ch = sent ? sent.channels : s.channels;
  const [r, g, b] = frameColour(ch);
  preview.swatch.style.backgroundColor = "rgb(" + r + ", " + g + ", " + b + ")";
  const light = ch[0] === 0 || r + g + b === 0 ? "Noir" : "Intensité " + Math.round(ch[0] / 2.55) + "\u00a0%";
  preview.swatch.setAttribute("aria-label", "Couleur des téléphones\u00a0: rouge " + r + ", vert " + g + ", bleu " + b);
  setText(preview.light, light);
  setText(preview.words, frameWords(ch));
  // The bridge's verdicts: the desk lost (the frame shown is the one kept and sent again), or the
  // setting's black or fade made of it, or the test.
  const silence = sent && sent.silence;
  const test = Boolean(sent && sent.test);
  setText(preview.held, test ? "Test des téléphones en cours."
    : silence === "fade" ? "Fondu au noir\u00a0: la console n’envoie plus rien."
    : silence === "black" ? "Noir\u00a0: la console n’envoie plus rien."
      : "Trame gardée\u00a0: la console n’envoie plus rien, le pont renvoie la dernière.");
  preview.held.hidden = !test && !silence && !src.desk.lost;
  preview.box.hidden = false;
  renderPhoneTest(s, src);
}
