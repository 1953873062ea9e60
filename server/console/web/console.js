// The operator console: a login form, then one page at a time drawn from the console API.
// Every text comes from the table T in the browser's language (English or Persian, right to
// left); data from the server is only ever set as text, never as markup.
"use strict";

const T = {
  en: {
    title: "Korvish console", cell: "Cell", players: "Players", matches: "Matches", economy: "Economy",
    settings: "Cities and configuration", live: "Live", audit: "Audit log", logout: "Log out",
    login: "Log in", name: "Name", password: "Password", search: "Search", find: "Number or alias",
    userId: "Player", alias: "Alias", coins: "Coins", designs: "Designs", wins: "Wins per city",
    matchCount: "Matches", status: "Status", referred: "Referred", created: "Created", yes: "yes", no: "no",
    ledger: "Ledger", at: "Time", reason: "Reason", amount: "Amount", balance: "Balance", match: "Match",
    credit: "Credit or debit", apply: "Apply", reasonNeeded: "A reason is required.",
    matchId: "Match", city: "City", start: "Started", white: "White", black: "Black", result: "Result",
    winner: "Winner", moves: "Moves", move: "Move", quadrant: "Quadrant", turn: "Turn", by: "By",
    first: "First", prev: "Back", next: "Next", last: "Last", noRecord: "No move record for this match.",
    byPlayer: "Player number (empty: everyone)", before: "Started before", list: "List",
    circulation: "Coins in circulation", ledgerSum: "Ledger total", auditResult: "Audit",
    balanced: "balanced", mismatch: "MISMATCH", perDay: "Coins created and destroyed per day",
    day: "Day", made: "Created", destroyed: "Destroyed", earners: "Biggest earners today", earned: "Earned",
    drawPairs: "Draws between the same two players, last 7 days", playerA: "Player", playerB: "Opponent",
    draws: "Draws", feeBack: "Fee only", pairCoins: "Net coins", referrals: "Referrals, last 7 days",
    referrer: "Referrer", referred: "Referred", coinsEach: "Coins each", drawsTogether: "Draws together", at: "At",
    cities: "Cities", fee: "Entry fee", prize: "Prize", save: "Save", configs: "Configuration",
    key: "Key", value: "Value", campaigns: "Campaigns", titleCol: "Title", description: "Description",
    url: "Picture address", add: "Add", remove: "Remove", openRooms: "Open rooms",
    devicesInRooms: "Devices in rooms", matchesInProgress: "Matches in progress",
    requestsPerSecond: "Requests per second", refresh: "Refresh", operator: "Operator", action: "Action",
    detail: "Detail", saved: "Saved.", loggedInAs: "Operator:", clockwise: "clockwise",
    anticlockwise: "anticlockwise", open: "Open", newCity: "New city id", draw: "draw", sessionOver: "Session over; log in again."
  },
  fa: {
    title: "کنسول کرویش", cell: "خانه", players: "بازیکنان", matches: "مسابقه‌ها", economy: "اقتصاد",
    settings: "شهرها و پیکربندی", live: "زنده", audit: "گزارش تغییرات", logout: "خروج",
    login: "ورود", name: "نام", password: "گذرواژه", search: "جستجو", find: "شماره یا نام مستعار",
    userId: "بازیکن", alias: "نام مستعار", coins: "سکه", designs: "طرح‌ها", wins: "برد در هر شهر",
    matchCount: "مسابقه‌ها", status: "وضعیت", referred: "معرفی‌شده", created: "ساخته‌شده", yes: "بله", no: "خیر",
    ledger: "دفتر سکه", at: "زمان", reason: "دلیل", amount: "مقدار", balance: "مانده", match: "مسابقه",
    credit: "افزودن یا کسر سکه", apply: "اعمال", reasonNeeded: "دلیل لازم است.",
    matchId: "مسابقه", city: "شهر", start: "شروع", white: "سفید", black: "سیاه", result: "نتیجه",
    winner: "برنده", moves: "حرکت‌ها", move: "حرکت", quadrant: "ربع", turn: "چرخش", by: "بازیکن",
    first: "اول", prev: "قبلی", next: "بعدی", last: "آخر", noRecord: "این مسابقه سابقهٔ حرکت ندارد.",
    byPlayer: "شمارهٔ بازیکن (خالی: همه)", before: "شروع پیش از", list: "فهرست",
    circulation: "سکه‌های در گردش", ledgerSum: "جمع دفتر", auditResult: "ممیزی",
    balanced: "متوازن", mismatch: "ناهمخوان", perDay: "سکه‌های ساخته و نابودشده در هر روز",
    day: "روز", made: "ساخته", destroyed: "نابود", earners: "پردرآمدترین‌های امروز", earned: "درآمد",
    drawPairs: "مساوی‌های دو بازیکن یکسان، ۷ روز گذشته", playerA: "بازیکن", playerB: "حریف",
    draws: "مساوی", feeBack: "فقط ورودی", pairCoins: "سکهٔ خالص", referrals: "معرفی‌ها، ۷ روز گذشته",
    referrer: "معرف", referred: "معرفی‌شده", coinsEach: "سکهٔ هر کدام", drawsTogether: "مساوی با هم", at: "زمان",
    cities: "شهرها", fee: "ورودی", prize: "جایزه", save: "ذخیره", configs: "پیکربندی",
    key: "کلید", value: "مقدار", campaigns: "کمپین‌ها", titleCol: "عنوان", description: "توضیح",
    url: "نشانی تصویر", add: "افزودن", remove: "حذف", openRooms: "اتاق‌های باز",
    devicesInRooms: "دستگاه‌ها در اتاق‌ها", matchesInProgress: "مسابقه‌های جاری",
    requestsPerSecond: "درخواست در ثانیه", refresh: "تازه‌سازی", operator: "اپراتور", action: "کار",
    detail: "جزئیات", saved: "ذخیره شد.", loggedInAs: "اپراتور:", clockwise: "ساعتگرد",
    anticlockwise: "پادساعتگرد", open: "باز کن", newCity: "شناسهٔ شهر تازه", draw: "مساوی", sessionOver: "نشست تمام شد؛ دوباره وارد شوید."
  }
};
const LANG = (navigator.languages && navigator.languages[0] || navigator.language || "en").toLowerCase().startsWith("fa") ? "fa" : "en";
const t = (k) => T[LANG][k] || T.en[k] || k;
let csrf = "";

// --- small DOM helpers -------------------------------------------------------------------
function el(tag, attrs, ...kids) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === "on") for (const [ev, fn] of Object.entries(v)) e.addEventListener(ev, fn);
    else if (v !== undefined && v !== null) e.setAttribute(k, v);
  }
  for (const kid of kids) if (kid !== null && kid !== undefined) e.append(kid instanceof Node ? kid : String(kid));
  return e;
}
function table(headers, rows, id) {
  const tb = el("table", id ? { id } : {});
  tb.append(el("tr", {}, ...headers.map((h) => el("th", {}, t(h)))));
  for (const r of rows) tb.append(el("tr", {}, ...r.map((c) => (c instanceof Node ? el("td", {}, c) : el("td", typeof c === "number" ? { class: "n" } : {}, c)))));
  return tb;
}
function status(text, bad) {
  const s = document.getElementById("status");
  s.textContent = text || "";
  s.className = bad ? "status error" : "status";
}

// --- the API -----------------------------------------------------------------------------
async function api(path, body) {
  const opts = body === undefined ? { credentials: "same-origin" }
    : { method: "POST", credentials: "same-origin", headers: { "Content-Type": "application/json", "X-Korvish-Csrf": csrf }, body: JSON.stringify(body) };
  const r = await fetch("api/" + path, opts);
  const data = await r.json().catch(() => ({ error: "HTTP " + r.status }));
  if (r.status === 401 && path !== "login") { showLogin(path === "session" ? "" : t("sessionOver")); throw new Error("401"); }
  if (!r.ok) { const e = new Error(data.error || "HTTP " + r.status); e.status = r.status; throw e; }
  return data;
}

// --- login -------------------------------------------------------------------------------
function showLogin(message) {
  document.getElementById("login").hidden = false;
  document.getElementById("page").hidden = true;
  document.getElementById("nav").hidden = true;
  document.getElementById("logout").hidden = true;
  document.getElementById("who").textContent = "";
  document.getElementById("login-error").textContent = message || "";
}
function showApp(session) {
  csrf = session.csrf;
  document.getElementById("login").hidden = true;
  document.getElementById("page").hidden = false;
  document.getElementById("nav").hidden = false;
  document.getElementById("logout").hidden = false;
  document.getElementById("who").textContent = t("loggedInAs") + " " + session.operator;
  go(location.hash.slice(1) || "players");
}

// --- pages -------------------------------------------------------------------------------
const pages = {};
function go(hash) {
  const [name, arg] = hash.split("/");
  const page = pages[name] ? name : "players";
  for (const b of document.querySelectorAll("nav button")) b.classList.toggle("on", b.dataset.page === page);
  if (location.hash.slice(1) !== hash) history.replaceState(null, "", "#" + hash);
  const root = document.getElementById("page");
  root.replaceChildren();
  root.dataset.page = page;
  status("");
  pages[page](root, arg).catch((e) => { if (e.message !== "401") status(e.message, true); });
}

pages.players = async (root, arg) => {
  const q = el("input", { id: "player-q", placeholder: t("find"), value: arg ? decodeURIComponent(arg) : "" });
  const results = el("div", { id: "player-results" });
  const search = async () => {
    const data = await api("players?q=" + encodeURIComponent(q.value));
    results.replaceChildren(table(["userId", "alias", "coins", "matchCount"], data.players.map((p) =>
      [el("a", { class: "player-link", "data-id": p.userId, on: { click: () => go("player/" + p.userId) } }, String(p.userId)), p.alias, p.coins, p.matchCount])));
  };
  root.append(el("h2", {}, t("players")), el("form", { class: "row", on: { submit: (e) => { e.preventDefault(); search().catch((x) => status(x.message, true)); } } },
    q, el("button", { type: "submit", id: "player-search" }, t("search"))), results);
  if (q.value) await search();
};

pages.player = async (root, arg) => {
  const data = await api("player?id=" + encodeURIComponent(arg || ""));
  const p = data.player;
  root.append(el("h2", {}, t("userId") + " " + p.userId + " — " + p.alias));
  root.append(table(["coins", "designs", "wins", "matchCount", "status", "referred", "created"], [[
    el("span", { id: "player-coins" }, String(p.coins)), p.designs.join(" "), p.cityWins.map((w) => w.cityId + ": " + w.wins).join(", "),
    p.matchCount, p.status, t(p.referred ? "yes" : "no"), p.created]]));
  const amount = el("input", { id: "credit-amount", type: "number", step: "1", placeholder: t("amount") });
  const reason = el("input", { id: "credit-reason", placeholder: t("reason") });
  root.append(el("h2", {}, t("credit")), el("form", { class: "row", on: { submit: async (e) => {
    e.preventDefault();
    if (!reason.value.trim()) return status(t("reasonNeeded"), true);
    try { await api("credit", { userId: p.userId, amount: parseInt(amount.value, 10), reason: reason.value }); go("player/" + p.userId); status(t("saved")); }
    catch (x) { status(x.message, true); }
  } } }, amount, reason, el("button", { type: "submit", id: "credit-apply" }, t("apply"))));
  root.append(el("h2", {}, t("ledger")), table(["at", "reason", "amount", "balance", "match"], data.ledger.map((e) =>
    [e.at, e.reason, e.amount, e.balance, e.matchId ? matchLink(e.matchId) : ""]), "ledger"));
  root.append(el("h2", {}, t("matches")), matchTable(data.matches));
};

function matchLink(id) { return el("a", { class: "match-link", "data-id": id, on: { click: () => go("match/" + id) } }, String(id)); }
function matchTable(list) {
  return table(["matchId", "city", "start", "white", "black", "winner"], list.map((m) =>
    [matchLink(m.matchId), m.cityId, m.startTime, m.user1, m.user2, m.finished ? (m.winner === -1 ? t("draw") : m.winner) : "…"]), "match-list");
}

pages.matches = async (root) => {
  const user = el("input", { id: "matches-user", placeholder: t("byPlayer"), inputmode: "numeric" });
  const before = el("input", { id: "matches-before", type: "datetime-local" });
  const out = el("div");
  const list = async () => {
    let q = "matches?";
    if (user.value.trim()) q += "user=" + encodeURIComponent(user.value.trim()) + "&";
    if (before.value) q += "before=" + Math.floor(new Date(before.value).getTime() / 1000);
    out.replaceChildren(matchTable((await api(q)).matches));
  };
  root.append(el("h2", {}, t("matches")), el("form", { class: "row", on: { submit: (e) => { e.preventDefault(); list().catch((x) => status(x.message, true)); } } },
    user, el("label", {}, t("before") + " ", before), el("button", { type: "submit" }, t("list"))), out);
  await list();
};

// --- the replay board --------------------------------------------------------------------
// Mirrors the rules library: White moves first, sides alternate; a move places a marble in an
// empty hole, then turns one quadrant ("00" top left, "01" top right, "10" bottom left, "11"
// bottom right) by -90 (clockwise as seen) or +90 (anticlockwise).
const Replay = {
  empty() { return Array.from({ length: 6 }, () => [0, 0, 0, 0, 0, 0]); },
  turn(board, quadrant, angle) {
    const r0 = quadrant[0] === "1" ? 3 : 0, c0 = quadrant[1] === "1" ? 3 : 0;
    const old = board.map((row) => row.slice());
    for (let r = 0; r < 3; r++) for (let c = 0; c < 3; c++) {
      // clockwise: the cell at (r, c) takes what was at (2 - c, r); anticlockwise the reverse.
      board[r0 + r][c0 + c] = angle === -90 ? old[r0 + 2 - c][c0 + r] : old[r0 + c][c0 + 2 - r];
    }
  },
  play(board, move, color) {
    if (board[move.Row][move.Column] !== 0) throw new Error("hole taken at " + move.Row + "," + move.Column);
    board[move.Row][move.Column] = color;
    Replay.turn(board, move.Quadrant, move.Angle);
  },
  // The position after the first `count` moves, and the placed-but-unturned one of the last.
  after(moves, count) {
    const b = Replay.empty();
    for (let i = 0; i < count; i++) Replay.play(b, moves[i], i % 2 === 0 ? 1 : 2);
    return b;
  },
  digits(board) { return board.map((r) => r.join("")).join(""); }
};

const NS = "http://www.w3.org/2000/svg";
function svg(tag, attrs) { const e = document.createElementNS(NS, tag); for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v); return e; }
function drawBoard(host, board, mark) {
  const s = svg("svg", { viewBox: "0 0 360 360", class: "board", id: "board", "data-board": Replay.digits(board) });
  for (const q of ["00", "01", "10", "11"]) {
    const r0 = q[0] === "1" ? 3 : 0, c0 = q[1] === "1" ? 3 : 0;
    const g = svg("g", { "data-quadrant": q });
    g.append(svg("rect", { x: 10 + c0 * 57 + (c0 ? 4 : 0), y: 10 + r0 * 57 + (r0 ? 4 : 0), width: 167, height: 167, rx: 12, class: "quad" }));
    for (let r = r0; r < r0 + 3; r++) for (let c = c0; c < c0 + 3; c++) {
      const cx = 38 + c * 57 + (c >= 3 ? 4 : 0), cy = 38 + r * 57 + (r >= 3 ? 4 : 0);
      const v = board[r][c];
      let cls = v === 1 ? "white" : v === 2 ? "black" : "hole";
      if (mark && mark[0] === r && mark[1] === c) cls += " last";
      g.append(svg("circle", { cx, cy, r: v ? 22 : 9, class: cls, "data-cell": r + "" + c }));
    }
    s.append(g);
  }
  host.replaceChildren(s);
  return s;
}
// Shows move `index` (1-based): the marble placed, then its quadrant turning into place.
function animateMove(host, moves, index, done) {
  const before = Replay.after(moves, index - 1), m = moves[index - 1];
  before[m.Row][m.Column] = index % 2 === 1 ? 1 : 2;
  const s = drawBoard(host, before, [m.Row, m.Column]);
  const g = s.querySelector('[data-quadrant="' + m.Quadrant + '"]');
  const cx = m.Quadrant[1] === "1" ? 265.5 : 93.5, cy = m.Quadrant[0] === "1" ? 265.5 : 93.5;
  const target = -m.Angle;  // SVG angles grow clockwise on screen
  const start = performance.now(), ms = 350;
  const finish = () => { const after = Replay.after(moves, index); drawBoard(host, after, turnedCell(m)); done && done(); };
  if (!g || document.hidden) return finish();
  const frame = (now) => {
    const f = Math.min(1, (now - start) / ms);
    g.setAttribute("transform", "rotate(" + (target * f) + " " + cx + " " + cy + ")");
    if (f < 1) requestAnimationFrame(frame); else finish();
  };
  requestAnimationFrame(frame);
}
// Where the placed marble ends up after its quadrant turned (it may not be in that quadrant).
function turnedCell(m) {
  const b = Replay.empty();
  b[m.Row][m.Column] = 9;
  Replay.turn(b, m.Quadrant, m.Angle);
  for (let r = 0; r < 6; r++) for (let c = 0; c < 6; c++) if (b[r][c] === 9) return [r, c];
  return null;
}

pages.match = async (root, arg) => {
  const data = await api("match?id=" + encodeURIComponent(arg || ""));
  const m = data.match, rec = data.record;
  root.append(el("h2", {}, t("match") + " " + m.matchId));
  root.append(table(["city", "start", "white", "black", "result", "winner"], [[m.cityId, m.startTime,
    rec ? rec.White : m.user1, rec ? rec.Black : m.user2, rec ? rec.Result : "", m.finished ? (m.winner === -1 ? t("draw") : m.winner) : "…"]]));
  if (!rec || !Array.isArray(rec.Moves)) { root.append(el("p", {}, t("noRecord"))); return; }
  const moves = rec.Moves;
  let at = 0;
  const host = el("div", { id: "board-host" });
  const counter = el("span", { id: "replay-step" }, "0 / " + moves.length);
  const rows = moves.map((mv, i) => [i + 1, mv.UserId, mv.Row + "," + mv.Column, mv.Quadrant,
    t(mv.Angle === -90 ? "clockwise" : "anticlockwise"), new Date(mv.At).toLocaleTimeString(LANG)]);
  const list = table(["move", "by", "cell", "quadrant", "turn", "at"], rows, "move-list");
  const show = (n, animate) => {
    at = Math.max(0, Math.min(moves.length, n));
    counter.textContent = at + " / " + moves.length;
    list.querySelectorAll("tr").forEach((tr, i) => tr.classList.toggle("on", i === at));
    if (animate && at > 0) animateMove(host, moves, at);
    else drawBoard(host, Replay.after(moves, at), at ? turnedCell(moves[at - 1]) : null);
  };
  const btn = (id, key, fn) => el("button", { id, type: "button", on: { click: fn } }, t(key));
  root.append(el("div", { class: "replay" }, host, el("div", {},
    el("div", { class: "row" }, btn("replay-first", "first", () => show(0)), btn("replay-prev", "prev", () => show(at - 1)),
      btn("replay-next", "next", () => show(at + 1, true)), btn("replay-last", "last", () => show(moves.length)), counter),
    list)));
  if (data.replay) root.dataset.rulesFinal = data.replay.final;
  show(0);
};

pages.economy = async (root) => {
  const d = await api("economy");
  root.append(el("h2", {}, t("economy")), el("div", { class: "cards" },
    el("div", { class: "card" }, t("circulation"), el("b", { id: "eco-coins" }, String(d.coins))),
    el("div", { class: "card" }, t("ledgerSum"), el("b", {}, String(d.ledger))),
    el("div", { class: "card" }, t("auditResult"), el("b", { class: d.balanced ? "good" : "error", id: "eco-audit" }, t(d.balanced ? "balanced" : "mismatch")))));
  root.append(el("h2", {}, t("earners")), table(["userId", "alias", "earned"], d.earnersToday.map((e) =>
    [el("a", { on: { click: () => go("player/" + e.userId) } }, String(e.userId)), e.alias, e.earned])));
  root.append(el("h2", {}, t("perDay")), table(["day", "reason", "made", "destroyed"], d.days.map((x) => [x.day, x.reason, x.created, x.destroyed])));
  // Pairs that keep drawing, and referrals whose two players then drew together: what farming
  // between one person's accounts looks like.
  const who = (id) => el("a", { on: { click: () => go("player/" + id) } }, String(id));
  root.append(el("h2", {}, t("drawPairs")), table(["playerA", "playerB", "draws", "feeBack", "pairCoins"],
    d.drawPairs.map((p) => [who(p.userA), who(p.userB), p.draws, p.feeBack, p.coins]), "draw-pairs"));
  root.append(el("h2", {}, t("referrals")), table(["referrer", "referred", "coinsEach", "at", "drawsTogether"],
    d.referrals.map((r) => [who(r.referrer), who(r.referred), r.coins, r.at, r.drawsTogether]), "referral-pairs"));
};

pages.settings = async (root) => {
  const d = await api("settings");
  const save = (path, body) => api(path, body).then(() => { go("settings"); status(t("saved")); }).catch((x) => status(x.message, true));
  const num = (v) => (v === "" ? null : Number(v));
  root.append(el("h2", {}, t("cities")));
  const cities = table(["city", "name", "fee", "prize", ""], d.cities.map((c) => {
    const name = el("input", { value: c.name, "data-city-name": c.cityId });
    const fee = el("input", { type: "number", min: "0", value: c.fee, "data-city-fee": c.cityId, size: 6 });
    const prize = el("input", { type: "number", min: "0", value: c.prize, "data-city-prize": c.cityId, size: 6 });
    return [c.cityId, name, fee, prize, el("button", { type: "button", "data-city-save": c.cityId, on: { click: () =>
      save("city", { cityId: c.cityId, name: name.value, fee: num(fee.value), prize: num(prize.value) }) } }, t("save"))];
  }), "cities");
  const nid = el("input", { placeholder: t("newCity"), size: 6 }), nname = el("input", { placeholder: t("name") });
  const nfee = el("input", { type: "number", min: "0", placeholder: t("fee"), size: 6 }), nprize = el("input", { type: "number", min: "0", placeholder: t("prize"), size: 6 });
  cities.append(el("tr", {}, el("td", {}, nid), el("td", {}, nname), el("td", {}, nfee), el("td", {}, nprize),
    el("td", {}, el("button", { type: "button", on: { click: () => save("city", { cityId: nid.value, name: nname.value, fee: num(nfee.value), prize: num(nprize.value) }) } }, t("add")))));
  root.append(cities, el("h2", {}, t("configs")));
  const configs = table(["key", "value", ""], d.configs.map((c) => {
    const v = el("input", { value: c.value, size: 40 });
    return [c.key, v, el("button", { type: "button", on: { click: () => save("config", { key: c.key, value: v.value }) } }, t("save"))];
  }));
  const nk = el("input", { placeholder: t("key") }), nv = el("input", { placeholder: t("value"), size: 40 });
  configs.append(el("tr", {}, el("td", {}, nk), el("td", {}, nv), el("td", {}, el("button", { type: "button", on: { click: () => save("config", { key: nk.value, value: nv.value }) } }, t("add")))));
  root.append(configs, el("h2", {}, t("campaigns")));
  const camps = table(["titleCol", "description", "url", ""], d.campaigns.map((c) => [c.title, c.description, c.url,
    el("button", { type: "button", on: { click: () => save("campaign/remove", { id: c.id }) } }, t("remove"))]));
  const ct = el("input", { placeholder: t("titleCol") }), cd = el("input", { placeholder: t("description") }), cu = el("input", { placeholder: t("url") });
  camps.append(el("tr", {}, el("td", {}, ct), el("td", {}, cd), el("td", {}, cu), el("td", {}, el("button", { type: "button", on: { click: () =>
    save("campaign/add", { title: ct.value, description: cd.value, url: cu.value }) } }, t("add")))));
  root.append(camps);
};

pages.live = async (root) => {
  const d = await api("live");
  const fig = (k, v) => el("div", { class: "card" }, t(k), el("b", { id: "live-" + k }, v === null ? "—" : (typeof v === "number" && !Number.isInteger(v) ? v.toFixed(1) : String(v))));
  root.append(el("h2", {}, t("live")), el("div", { class: "cards" }, fig("openRooms", d.openRooms), fig("devicesInRooms", d.devicesInRooms),
    fig("matchesInProgress", d.matchesInProgress), fig("requestsPerSecond", d.requestsPerSecond)),
    el("p", {}, el("button", { type: "button", on: { click: () => go("live") } }, t("refresh"))));
};

pages.audit = async (root) => {
  const d = await api("audit");
  root.append(el("h2", {}, t("audit")), table(["at", "operator", "action", "detail"], d.audit.map((e) => [e.at, e.operator, e.action, e.detail]), "audit"));
};

// --- start -------------------------------------------------------------------------------
document.addEventListener("DOMContentLoaded", () => {
  document.documentElement.lang = LANG;
  document.documentElement.dir = LANG === "fa" ? "rtl" : "ltr";
  document.title = t("title");
  for (const e of document.querySelectorAll("[data-t]")) e.textContent = t(e.dataset.t);
  for (const b of document.querySelectorAll("nav button")) b.addEventListener("click", () => go(b.dataset.page));
  window.addEventListener("hashchange", () => { if (!document.getElementById("page").hidden) go(location.hash.slice(1)); });
  document.getElementById("logout").addEventListener("click", async () => { await api("logout", {}).catch(() => {}); showLogin(); });
  document.getElementById("login").addEventListener("submit", async (e) => {
    e.preventDefault();
    try {
      const s = await api("login", { name: document.getElementById("login-name").value, password: document.getElementById("login-password").value });
      document.getElementById("login-password").value = "";
      showApp(s);
    } catch (x) { document.getElementById("login-error").textContent = x.message; }
  });
  api("session").then(showApp).catch(() => {});
});
