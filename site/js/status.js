// The status page: fetches /status.json every 2 seconds and redraws the sections in place.
(function () {
  "use strict";
  var base = document.body.getAttribute("data-urlpath") || "";

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function bytes(n) {
    if (n < 0) return "unknown";
    var units = ["B", "KB", "MB", "GB", "TB"];
    var i = 0;
    while (n >= 1024 && i < units.length - 1) { n /= 1024; i++; }
    return (i === 0 ? n : n.toFixed(1)) + " " + units[i];
  }

  function duration(ms) {
    var s = Math.floor(ms / 1000);
    if (s < 60) return s + " s";
    var m = Math.floor(s / 60);
    if (m < 60) return m + " min " + (s % 60) + " s";
    var h = Math.floor(m / 60);
    if (h < 48) return h + " h " + (m % 60) + " min";
    return Math.floor(h / 24) + " d " + (h % 24) + " h";
  }

  function when(ms) {
    return new Date(ms).toLocaleString([], { month: "short", day: "numeric",
                                             hour: "2-digit", minute: "2-digit" });
  }

  function drawRunning(list) {
    var ul = document.getElementById("running");
    ul.textContent = "";
    document.getElementById("running-empty").hidden = list.length > 0;
    list.forEach(function (op) {
      var li = el("li", "operation");
      li.setAttribute("data-method", op.method);
      var head = el("div", "op-head");
      head.appendChild(el("strong", "", op.method));
      head.appendChild(el("span", "mono", op.database));
      head.appendChild(el("span", "phase", op.phase || "starting"));
      var figures = duration(op.elapsed_ms);
      if (op.expected > 0 && op.done >= 0) {
        figures = bytes(op.done) + " of " + bytes(op.expected) + " · " + figures;
      }
      head.appendChild(el("span", "op-figures", figures));
      li.appendChild(head);
      var bar = el("progress");
      if (op.expected > 0 && op.done >= 0) {
        bar.max = op.expected;
        bar.value = op.done;
        bar.setAttribute("data-done", op.done);
        bar.setAttribute("data-expected", op.expected);
      }
      li.appendChild(bar);
      ul.appendChild(li);
    });
  }

  function drawDatabases(list, now) {
    var body = document.querySelector("#databases tbody");
    body.textContent = "";
    list.forEach(function (db) {
      var tr = el("tr", db.stale ? "stale" : "");
      tr.setAttribute("data-name", db.name);
      tr.appendChild(el("td", "mono", db.name));
      tr.appendChild(el("td", "num", bytes(db.size)));
      tr.appendChild(el("td", "age", db.last_success_ms < 0 ? "never"
          : duration(now - db.last_success_ms) + " ago"));
      tr.appendChild(el("td", db.last_result === 0 ? "ok" : (db.last_result > 0 ? "failed" : ""),
          db.last_result < 0 ? "–" : (db.last_result === 0 ? "success" : "code " + db.last_result)));
      body.appendChild(tr);
    });
  }

  function drawDrives(list) {
    var ul = document.getElementById("drives");
    ul.textContent = "";
    list.forEach(function (d) {
      var li = el("li");
      var head = el("div", "op-head");
      head.appendChild(el("strong", "", d.drive + ":"));
      head.appendChild(el("span", "op-figures", bytes(d.free) + " free of " + bytes(d.total)));
      li.appendChild(head);
      if (d.total > 0 && d.free >= 0) {
        var bar = el("progress");
        bar.max = d.total;
        bar.value = d.total - d.free;
        li.appendChild(bar);
      }
      ul.appendChild(li);
    });
  }

  function drawJournal(list) {
    var body = document.querySelector("#journal tbody");
    body.textContent = "";
    list.forEach(function (r) {
      var tr = el("tr");
      tr.appendChild(el("td", "", when(r.end_ms)));
      tr.appendChild(el("td", "", r.method));
      tr.appendChild(el("td", "mono", r.database));
      tr.appendChild(el("td", "num", duration(r.end_ms - r.start_ms)));
      tr.appendChild(el("td", r.result === 0 ? "ok" : "failed", String(r.result)));
      tr.appendChild(el("td", "message", r.message));
      body.appendChild(tr);
    });
  }

  function draw(s) {
    document.getElementById("version").textContent = s.version;
    document.getElementById("uptime").textContent = duration(s.uptime_seconds * 1000);
    document.getElementById("max-age").textContent = s.backup_max_age_hours;
    drawRunning(s.running);
    drawDatabases(s.databases, s.now_ms);
    drawDrives(s.drives);
    drawJournal(s.journal);
    document.getElementById("updated").textContent = new Date().toLocaleTimeString();
    document.getElementById("stale-data").hidden = true;
    document.body.setAttribute("data-refreshes",
        String(Number(document.body.getAttribute("data-refreshes") || "0") + 1));
  }

  function refresh() {
    fetch(base + "/status.json", { cache: "no-store" })
      .then(function (r) { if (!r.ok) throw new Error(r.status); return r.json(); })
      .then(draw)
      .catch(function () { document.getElementById("stale-data").hidden = false; })
      .then(function () { setTimeout(refresh, 2000); });
  }

  refresh();
})();
