/*
 * Turns one line of rule text, of the form "peer selector=value -> action; action", into a Rule
 * that the simulator matches against incoming requests. A small tokenizer splits both sides at
 * blanks and honours double quotes. The parser then checks peer, selectors and action verbs
 * against fixed lists and gives up at the first mistake with a message. Action arguments stay
 * strings, so whether they make sense shows only when the rule is applied.
 */
#include <sstream>

#include "zqsim/simulator.h"

namespace zqsim {

// The flag any tells an empty quoted token from no token at all: "" gives one empty string, a run
// of blanks gives nothing. Quotes may open inside a word, so name~"a b" is the single token name~a
// b.
static std::vector<std::string> tokens(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t')) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
      continue;
    }
    cur.push_back(c);
    any = true;
  }
  if (any) out.push_back(cur);
  return out;
}

std::optional<Rule> parse_rule(const std::string& text, std::string* error) {
  auto fail = [&](const std::string& m) -> std::optional<Rule> {
    if (error) *error = m;
    return std::nullopt;
  };
  size_t arrow = text.find("->");
  // A switch without actions ("info right-check=off") stands for itself.
  if (arrow == std::string::npos && text.find("right-check=") != std::string::npos)
    return parse_rule(text + " -> normal", error);
  if (arrow == std::string::npos) return fail("a rule needs '->'");
  Rule r;
  r.text = text;
  auto left = tokens(text.substr(0, arrow));
  if (left.empty()) return fail("a rule needs a peer");
  static const char* peers[] = {"info", "push", "broker", "relay", "proxy", "http", "sntp", "account"};
  bool known = false;
  for (const char* p : peers) known |= left[0] == p;
  if (!known) return fail("unknown peer " + left[0]);
  r.peer = left[0];
  for (size_t i = 1; i < left.size(); ++i) {
    const std::string& t = left[i];
    size_t eq = t.find('='), tilde = t.find('~');
    // A '~' before the first '=' makes a text selector: name~a=b searches for "a=b", while
    // code=1~2 stays a key with the value "1~2".
    if (tilde != std::string::npos && (eq == std::string::npos || tilde < eq)) {
      r.sel["text"] = t.substr(tilde + 1);
      continue;
    }
    if (eq == std::string::npos) return fail("selector without '=': " + t);
    std::string k = t.substr(0, eq), v = t.substr(eq + 1);
    try {
      if (k == "nth") r.nth = std::stoi(v);
      else if (k == "times") r.times = std::stoi(v);
      else if (k == "after") r.after = std::stoi(v);
      else if (k == "code" || k == "slot" || k == "kind" || k == "user" || k == "addr" || k == "market" ||
               k == "contract" || k == "on" || k == "account" || k == "day" || k == "right-check")
        r.sel[k] = v;
      else
        return fail("unknown selector " + k);
    } catch (const std::exception&) {
      return fail("bad number in " + t);
    }
  }
  std::string right = text.substr(arrow + 2);
  std::stringstream ss(right);
  std::string part;
  static const char* verbs[] = {"normal", "refuse", "reply", "delay", "simdelay", "stall", "drop", "close",
                                "close-after", "split", "head", "compress", "reorder", "redirect", "silent",
                                "sync-result", "then", "null-text", "dup-notice", "skip-notice",
                                "stale-return", "flags", "mute"};
  // The split at ';' comes before quotes are looked at, so a quoted argument cannot hold a
  // semicolon.
  while (std::getline(ss, part, ';')) {
    auto a = tokens(part);
    if (a.empty()) continue;
    bool ok = false;
    for (const char* v : verbs) ok |= a[0] == v;
    if (!ok) return fail("unknown action " + a[0]);
    auto need = [&](size_t n) { return a.size() >= n + 1; };
    // handle_info reads a[1] of these verbs without asking for the size, so a rule that lacks the
    // argument has to be refused here.
    if ((a[0] == "refuse" || a[0] == "delay" || a[0] == "then" || a[0] == "flags" || a[0] == "simdelay" || a[0] == "close-after" || a[0] == "split" ||
         a[0] == "head" || a[0] == "redirect" || a[0] == "reply" || a[0] == "compress") &&
        !need(1))
      return fail(a[0] + " needs an argument");
    r.actions.push_back(a);
  }
  if (r.actions.empty()) return fail("a rule needs an action");
  return r;
}

}  // namespace zqsim
