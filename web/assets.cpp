/*
** The stylesheet and the search script of the pages, our own and small,
** written into the static site and served by the server.
**
** The stylesheet reads at a phone's width (tables scroll inside their
** box, the bar wraps) and on a wide screen (a measure for text, the
** diagram scaled to the page), and prints without the search bar.
**
** The script searches the static site: it reads the index that
** search-data.js holds (the JSON of search.json, as a script, because a
** browser reads no JSON file beside a page opened from the file system)
** and finds, as the server does, the entries that hold every word of the
** query in their name or text, in any letter case. Results are built as
** elements with their text set, never as markup.
*/
#include "web/site.h"

const char WEB_STYLESHEET[] = R"CSS(/* Quarvel schema pages. */
:root {
  --ink: #1d2430; --muted: #5b6676; --line: #d5dbe3; --paper: #ffffff;
  --band: #f3f5f8; --accent: #1f5fa8; --key: #fff7e0;
}
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; }
body {
  margin: 0; color: var(--ink); background: var(--paper);
  font: 16px/1.5 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif;
}
a { color: var(--accent); text-decoration: none; }
a:hover, a:focus { text-decoration: underline; }
.bar {
  display: flex; flex-wrap: wrap; gap: .5rem 1rem; align-items: center;
  padding: .6rem 1rem; background: var(--ink); color: #fff;
}
.bar .home { color: #fff; font-weight: 600; }
.bar form { display: flex; flex: 1 1 16rem; gap: .4rem; max-width: 32rem; }
.bar input { flex: 1; min-width: 0; padding: .35rem .5rem; border: 0; border-radius: 3px; font: inherit; }
.bar button { padding: .35rem .8rem; border: 0; border-radius: 3px; font: inherit; cursor: pointer; }
main { max-width: 78rem; margin: 0 auto; padding: 1rem; }
h1 { font-size: 1.7rem; margin: .4rem 0; overflow-wrap: anywhere; }
h2 { font-size: 1.3rem; margin: 1.6rem 0 .4rem; overflow-wrap: anywhere; }
h3 { font-size: 1rem; margin: 1rem 0 .3rem; }
.meta { color: var(--muted); }
.id { color: var(--muted); font-weight: normal; font-size: .9rem; }
.text { color: var(--ink); }
p.text { max-width: 48rem; }
.contents ul { columns: 16rem; padding-left: 1.2rem; }
.contents li { break-inside: avoid; }
.contents .text, .results .text { color: var(--muted); }
.contents .text::before, .results .text::before { content: "— "; }
.picture { overflow: auto; border: 1px solid var(--line); background: #fff; max-height: 90vh; }
.picture svg { display: block; max-width: 100%; height: auto; margin: 0 auto; }
.picture svg a:hover polygon, .picture svg a:focus polygon { stroke: var(--accent); }
section.table { border-top: 1px solid var(--line); scroll-margin-top: .5rem; }
section.table:target h2 { background: var(--key); }
table { border-collapse: collapse; width: 100%; display: block; overflow-x: auto; }
th, td { text-align: left; vertical-align: top; padding: .3rem .6rem; border-bottom: 1px solid var(--line); }
th { background: var(--band); font-weight: 600; white-space: nowrap; }
td.name { font-family: ui-monospace, "DejaVu Sans Mono", monospace; white-space: nowrap; }
td.num { text-align: right; }
tr.key td { background: var(--key); }
tr:target td { outline: 2px solid var(--accent); }
ul.relationships { padding-left: 1.2rem; }
ul.schemas { padding-left: 1.2rem; }
ul.schemas li { margin: .3rem 0; }
.results li { margin: .3rem 0; overflow-wrap: anywhere; }
.kind { display: inline-block; min-width: 6.5rem; color: var(--muted); font-size: .85rem; }
.missing { color: var(--muted); font-style: italic; }
.problem { color: #a11; }
@media (max-width: 40rem) {
  body { font-size: 15px; }
  main { padding: .6rem; }
  h1 { font-size: 1.4rem; }
  .kind { min-width: 0; }
  /* A column per line: its name, type, key and transfer numbers, and its
  ** text below them. The rows share one grid, so that each field stands
  ** in one line down the list; the text cell, full width, draws the rule
  ** under its column, and an empty one only the rule. */
  table.columns { display: block; }
  table.columns thead { display: none; }
  table.columns tbody { display: grid; grid-template-columns: 1fr auto auto auto; }
  table.columns tr { display: contents; }
  table.columns td { border: 0; }
  table.columns td.name { white-space: normal; }
  table.columns td.num { white-space: nowrap; }
  table.columns td.text { grid-column: 1 / -1; padding-top: 0; color: var(--muted); border-bottom: 1px solid var(--line); }
  table.columns td.text:empty { padding: 0; }
  table.columns td.num:not(:empty)::before { content: attr(data-label) " "; color: var(--muted); font-size: .8rem; }
}
@media print {
  .bar { display: none; }
  body { font-size: 10pt; }
  main { max-width: none; padding: 0; }
  a { color: inherit; }
  .picture { max-height: none; overflow: visible; border: 0; }
  table { display: table; }
  section.table { break-inside: avoid; }
  tr.key td { background: none; font-weight: 600; }
}
)CSS";

const char WEB_SCRIPT[] = R"JS(/* Quarvel: the static site's search, over the index in search-data.js. */
(function () {
  "use strict";
  var index = window.qvlSearchIndex;
  var results = document.getElementById("results");
  if (!index || !results) return;
  var input = document.querySelector("form.search input[name=q]");
  var summary = document.getElementById("summary");
  var LIMIT = 200;

  function lower(s) { return s.replace(/[A-Z]/g, function (c) { return c.toLowerCase(); }); }
  function words(q) { return lower(q).split(/[ \t\r\n]+/).filter(function (w) { return w; }); }

  function element(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function show(query) {
    var wanted = words(query), found = [];
    if (wanted.length) {
      for (var i = 0; i < index.entries.length && found.length < LIMIT; i++) {
        var e = index.entries[i], hay = lower(e[2] + " " + e[3]), all = true;
        for (var w = 0; w < wanted.length && all; w++) all = hay.indexOf(wanted[w]) >= 0;
        if (all) found.push(e);
      }
    }
    results.textContent = "";
    found.forEach(function (e) {
      var schema = index.schemas[e[1]], li = element("li");
      var a = element("a", "", e[4] ? e[4] + "." + e[2] : e[2]);
      a.href = schema.page + (e[5] ? "#" + e[5] : "");
      li.appendChild(element("span", "kind", e[0]));
      li.appendChild(document.createTextNode(" "));
      li.appendChild(a);
      li.appendChild(document.createTextNode(" "));
      li.appendChild(element("span", "meta", schema.name || schema.file));
      if (e[3]) { li.appendChild(document.createTextNode(" ")); li.appendChild(element("span", "text", e[3])); }
      results.appendChild(li);
    });
    summary.textContent = found.length + (found.length === 1 ? " result" : " results") +
      (found.length >= LIMIT ? " (the first ones)" : "");
  }

  var query = new URLSearchParams(window.location.search).get("q") || "";
  if (input) {
    input.value = query;
    input.addEventListener("input", function () {
      show(input.value);
      if (window.history.replaceState)
        try { window.history.replaceState(null, "", "?q=" + encodeURIComponent(input.value)); } catch (x) {}
    });
  }
  show(query);
})();
)JS";
