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

  // A result code in words, with the code: what the journal, the databases and the metrics say.
  function resultWords(code) {
    if (code === 0) return "succeeded (0)";
    if (code === 1) return "failed (1)";
    return "failed (code " + code + ")";
  }

  function byName(databases, name) {
    var wanted = String(name).toLowerCase();
    for (var i = 0; i < databases.length; i++) {
      if (String(databases[i].name).toLowerCase() === wanted) return databases[i];
    }
    return null;
  }

  // How long the database's last good backup took, in ms; -1 when none is known.
  function lastGoodDuration(db) {
    if (!db) return -1;
    for (var i = db.history.length - 1; i >= 0; i--) {
      if (db.history[i][3] === 0) return db.history[i][1];
    }
    return -1;
  }

  // A backup runs through these phases in this order.
  var BACKUP_PHASES = ["backup", "verify", "copy", "zip"];

  // A running backup's share done across all its phases (0..1), and the time left in ms (-1 when
  // it cannot be told yet): the last good backup's time, else the pace so far.
  function backupProgress(op, databases) {
    var step = BACKUP_PHASES.indexOf(op.phase);
    if (step < 0) return null;
    var within = op.expected > 0 && op.done >= 0 ? Math.min(op.done / op.expected, 1) : 0;
    var share = (step + within) / BACKUP_PHASES.length;
    var took = lastGoodDuration(byName(databases, op.database));
    var left = -1;
    if (took > 0) {
      left = Math.max(took - op.elapsed_ms, 0);
    } else if (share >= 0.05) {
      left = op.elapsed_ms * (1 - share) / share;
    }
    return { step: step, share: share, left: left };
  }

  function drawRunning(list, databases) {
    var ul = document.getElementById("running");
    ul.textContent = "";
    document.getElementById("running-empty").hidden = list.length > 0;
    list.forEach(function (op) {
      var li = el("li", "operation");
      li.setAttribute("data-method", op.method);
      var head = el("div", "op-head");
      head.appendChild(el("strong", "", op.method));
      head.appendChild(el("span", "mono", op.database));
      if (op.job) head.appendChild(el("span", "job", "job " + op.job));
      var backup = op.method === "BackupDatabase" ? backupProgress(op, databases) : null;
      var phase = el("span", "phase", backup
          ? op.phase + " " + (backup.step + 1) + " of " + BACKUP_PHASES.length
          : op.phase || "starting");
      phase.setAttribute("data-phase", op.phase || "");
      head.appendChild(phase);
      var figures = duration(op.elapsed_ms);
      if (op.expected > 0 && op.done >= 0) {
        figures = bytes(op.done) + " of " + bytes(op.expected) + " · " + figures;
      }
      if (backup && backup.left >= 0) figures += " · about " + duration(backup.left) + " left";
      head.appendChild(el("span", "op-figures", figures));
      li.appendChild(head);
      var bar = el("progress");
      if (backup) {
        // One bar across the phases.
        bar.max = 1000;
        bar.value = Math.round(backup.share * 1000);
      } else if (op.expected > 0 && op.done >= 0) {
        bar.max = op.expected;
        bar.value = op.done;
      }
      if (op.expected > 0 && op.done >= 0) {
        bar.setAttribute("data-done", op.done);
        bar.setAttribute("data-expected", op.expected);
      }
      li.appendChild(bar);
      ul.appendChild(li);
    });
  }

  var SVG = "http://www.w3.org/2000/svg";

  // A small bar chart of one figure of the last backups, oldest on the left; failed backups are
  // red marks of full height.
  function chart(title, history, figure, label) {
    var box = el("figure", "chart");
    box.appendChild(el("figcaption", "", title));
    var width = 300, height = 40, slot = width / 30;
    var svg = document.createElementNS(SVG, "svg");
    svg.setAttribute("viewBox", "0 0 " + width + " " + height);
    svg.setAttribute("preserveAspectRatio", "none");
    svg.setAttribute("role", "img");
    svg.setAttribute("aria-label", title + " of the last " + history.length + " backups");
    var top = 0;
    history.forEach(function (p) { if (p[3] === 0) top = Math.max(top, figure(p)); });
    history.forEach(function (p, i) {
      var failed = p[3] !== 0;
      var value = figure(p);
      var h = failed ? height : (top > 0 ? Math.max(2, height * value / top) : 2);
      var bar = document.createElementNS(SVG, "rect");
      bar.setAttribute("x", String(i * slot + 1));
      bar.setAttribute("y", String(height - h));
      bar.setAttribute("width", String(slot - 2));
      bar.setAttribute("height", String(h));
      bar.setAttribute("class", failed ? "bad" : "good");
      var tip = document.createElementNS(SVG, "title");
      tip.textContent = when(p[0]) + ": " + (failed ? resultWords(p[3]) : label(value));
      bar.appendChild(tip);
      svg.appendChild(bar);
    });
    box.appendChild(svg);
    return box;
  }

  function fileName(path) {
    var at = path.lastIndexOf("/");
    return at < 0 ? path : path.substring(at + 1);
  }

  function drawDatabases(list, now) {
    var ul = document.getElementById("databases");
    ul.textContent = "";
    list.forEach(function (db) {
      var li = el("li", db.stale ? "database stale" : "database");
      li.setAttribute("data-name", db.name);
      var head = el("div", "op-head");
      head.appendChild(el("strong", "mono", db.name));
      if (db.stale) head.appendChild(el("span", "badge", "stale"));
      head.appendChild(el("span", "op-figures", bytes(db.size)));
      li.appendChild(head);

      var good = el("p", "last-good");
      if (db.last_success_ms < 0) {
        good.appendChild(el("span", "age", "No good backup yet"));
      } else {
        good.appendChild(document.createTextNode("Last good backup "));
        good.appendChild(el("span", "age", duration(now - db.last_success_ms) + " ago"));
        if (db.archive) {
          good.appendChild(document.createTextNode(": "));
          good.appendChild(el("span", "mono archive", fileName(db.archive)));
        }
        if (db.archive_size >= 0) {
          good.appendChild(document.createTextNode(", " + bytes(db.archive_size)));
        }
      }
      li.appendChild(good);

      if (db.last_result >= 0) {
        var last = el("p", "last-result", "Last backup ");
        last.appendChild(el("span", db.last_result === 0 ? "ok" : "failed",
                            resultWords(db.last_result)));
        li.appendChild(last);
        if (db.last_result !== 0 && db.last_message) {
          // The journal joins the lines of a message with " | ".
          li.appendChild(el("p", "reason", db.last_message.split(" | ").join("\n")));
        }
      }
      var next = el("p", "next-run");
      if (db.next_runs.length === 0) {
        next.appendChild(el("span", "muted", "No scheduled run"));
      } else {
        // The soonest run, then how many more jobs are scheduled.
        var run = db.next_runs[0];
        next.appendChild(document.createTextNode("Next " + run.action.toLowerCase() + " "));
        next.appendChild(el("span", "when", run.next_ms <= now ? "due now"
                                            : "in " + duration(run.next_ms - now)));
        next.appendChild(document.createTextNode(", " + when(run.next_ms) + " (job "));
        next.appendChild(el("span", "mono job", run.job));
        next.appendChild(document.createTextNode(
            db.next_runs.length > 1 ? "; " + (db.next_runs.length - 1) + " more)" : ")"));
      }
      li.appendChild(next);
      if (db.history.length > 0) {
        var charts = el("div", "charts");
        charts.appendChild(chart("Archive size", db.history, function (p) { return p[2]; }, bytes));
        charts.appendChild(chart("Time taken", db.history, function (p) { return p[1]; }, duration));
        li.appendChild(charts);
      }
      ul.appendChild(li);
    });
  }

  function drawDrives(list) {
    var ul = document.getElementById("drives");
    ul.textContent = "";
    list.forEach(function (d) {
      var li = el("li");
      var head = el("div", "op-head");
      head.appendChild(el("strong", "", d.drive + ":"));
      head.appendChild(el("span", "op-figures", d.total > 0 && d.free >= 0
          ? bytes(d.total - d.free) + " used of " + bytes(d.total) + " · " + bytes(d.free) + " free"
          : bytes(d.free) + " free"));
      li.appendChild(head);
      if (d.total > 0 && d.free >= 0) {
        var bar = el("progress");
        bar.max = d.total;
        bar.value = d.total - d.free;
        bar.setAttribute("aria-label", "space used on " + d.drive + ":");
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
      var method = el("td", "", r.method);
      if (r.job) method.appendChild(el("span", "job", " (job " + r.job + ")"));
      tr.appendChild(method);
      tr.appendChild(el("td", "mono", r.database));
      tr.appendChild(el("td", "num", duration(r.end_ms - r.start_ms)));
      tr.appendChild(el("td", r.result === 0 ? "ok result" : "failed result", resultWords(r.result)));
      tr.appendChild(el("td", "message", r.message));
      body.appendChild(tr);
    });
  }

  function draw(s) {
    document.getElementById("version").textContent = s.version;
    document.getElementById("uptime").textContent = duration(s.uptime_seconds * 1000);
    document.getElementById("max-age").textContent = s.backup_max_age_hours;
    drawRunning(s.running, s.databases);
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
