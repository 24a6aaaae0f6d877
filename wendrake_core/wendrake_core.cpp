// The stand-in for the native core library. Small and self-contained: the client
// relies only on what its call sites fix (frame layout, ranking contract, the
// new-pane defaults reply), so the rules inside are plain and documented here.

#include "wendrake_core.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using CoreJson = nlohmann::ordered_json;

// The three exported calls that do work return one of these; zero must stay the success value,
// since the C interface promises it.
constexpr int kCoreOk = 0;
constexpr int kCoreBadInput = 1;
constexpr int kCoreForcedFailure = 2;
constexpr int kCoreNoMemory = 3;

// "empty" makes the frame encoder give nothing, "fail" makes it fail: lets a test
// or a user exercise the client's own framing.
const char* const kFrameSwitch = "WENDRAKE_CORE_FRAME";

// Allocated with malloc because the caller releases the text through wendrake_core_free, which is
// plain free. Null means out of memory, which the callers turn into kCoreNoMemory.
char* coreCopyText(const std::string& text) {
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

std::string coreLower(std::string text) {
  // The cast to unsigned char is needed: tolower is undefined for negative values, which bytes of
  // UTF-8 text can be where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Bytes from 0x80 up count as word bytes, so a multi-byte UTF-8 character never splits a word.
bool coreWordByte(unsigned char c) { return std::isalnum(c) || c >= 0x80 || c == '_'; }

std::vector<std::string> coreQueryWords(const std::string& query) {
  std::vector<std::string> words;
  std::string current;
  for (unsigned char c : coreLower(query)) {
    if (coreWordByte(c)) {
      current.push_back(static_cast<char>(c));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before the next word is
      // gathered.
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  // Repeats are dropped, keeping first-seen order, so "log log" scores no higher than "log".
  std::vector<std::string> unique;
  for (auto& w : words) {
    if (std::find(unique.begin(), unique.end(), w) == unique.end()) unique.push_back(std::move(w));
  }
  return unique;
}

// A word found in a field adds the field's weight; found at the start of a word it
// adds half again, so "ser" ranks "server" above "user".
double coreFieldScore(const std::string& lowered, const std::vector<std::string>& words, double weight) {
  double score = 0;
  for (const auto& word : words) {
    std::size_t at = lowered.find(word);
    if (at == std::string::npos) continue;
    score += weight;
    // Looks through later occurrences until one starts a word, and adds the bonus at most once per
    // query word. With weight 2, "ser" in "user server" gives 2 for being found, nothing at offset
    // 1 after "u", then 1 at offset 5 after the space: 3 in all.
    for (; at != std::string::npos; at = lowered.find(word, at + 1)) {
      if (at == 0 || !coreWordByte(static_cast<unsigned char>(lowered[at - 1]))) {
        score += weight * 0.5;
        break;
      }
    }
  }
  return score;
}

std::string coreRank(const std::string& query, const CoreJson& documents) {
  const auto words = coreQueryWords(query);
  struct Scored {
    std::string id;
    double score;
  };
  std::vector<Scored> scored;
  if (!words.empty() && documents.is_array()) {
    for (const auto& doc : documents) {
      // A malformed document or field is skipped rather than failing the whole ranking.
      if (!doc.is_object() || !doc.contains("id") || !doc["id"].is_string()) continue;
      double score = 0;
      if (doc.contains("fields") && doc["fields"].is_array()) {
        for (const auto& field : doc["fields"]) {
          if (!field.is_object() || !field.contains("text") || !field["text"].is_string()) continue;
          const double weight = field.contains("weight") && field["weight"].is_number() ? field["weight"].get<double>() : 1.0;
          score += coreFieldScore(coreLower(field["text"].get<std::string>()), words, weight);
        }
      }
      if (score > 0) scored.push_back({doc["id"].get<std::string>(), score});
    }
  }
  // Stable, so documents with equal scores keep the order the caller gave them.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  CoreJson out = CoreJson::array();
  for (const auto& s : scored) out.push_back(CoreJson{{"id", s.id}, {"score", s.score}});
  return out.dump();
}

// A folder worth offering is an absolute path other than the root: "/srv/app" passes, while "/",
// "" and "app" do not.
bool coreRealCwd(const CoreJson& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && text[0] == '/' && text != "/";
}

double coreActivity(const CoreJson& pane) {
  const auto it = pane.find("last_activity_ms");
  // A pane without a numeric time gets -1, which sorts it after one whose time is 0.
  return it != pane.end() && it->is_number() ? it->get<double>() : -1;
}

// The origin pane's folder, else the most recently active pane's; the origin's
// session to reuse; every known folder, most recent first.
std::string coreNewPaneDefaults(const CoreJson& request) {
  CoreJson reply = CoreJson::object();
  if (request.contains("selected_machine") && request["selected_machine"].is_string()) {
    reply["machine"] = request["selected_machine"];
  }
  std::vector<const CoreJson*> panes;
  if (request.contains("panes") && request["panes"].is_array()) {
    for (const auto& pane : request["panes"]) {
      // Only objects are kept because value(), used on the panes below, throws on other JSON
      // types. The pointers refer into the request, which must outlive them.
      if (pane.is_object()) panes.push_back(&pane);
    }
  }
  const CoreJson* origin = nullptr;
  if (request.contains("origin_pane_id") && request["origin_pane_id"].is_string()) {
    for (const auto* pane : panes) {
      // A pane without an id yields null here, which never equals the requested string.
      if (pane->value("pane_id", CoreJson()) == request["origin_pane_id"]) {
        origin = pane;
        break;
      }
    }
  }
  std::vector<const CoreJson*> byRecency = panes;
  std::stable_sort(byRecency.begin(), byRecency.end(),
                   [](const CoreJson* a, const CoreJson* b) { return coreActivity(*a) > coreActivity(*b); });
  // The origin wins even when other panes are more recent. If its folder is unusable, the first
  // usable one by recency is taken; if there is none, both cwd keys stay out of the reply.
  if (origin && coreRealCwd(origin->value("cwd", CoreJson()))) {
    reply["cwd"] = (*origin)["cwd"];
    reply["cwd_source"] = "origin";
  } else {
    for (const auto* pane : byRecency) {
      if (coreRealCwd(pane->value("cwd", CoreJson()))) {
        reply["cwd"] = (*pane)["cwd"];
        reply["cwd_source"] = "recent";
        break;
      }
    }
  }
  // Independent of the folder choice: the origin's session is offered even when the folder came
  // from another pane.
  if (origin && origin->contains("session") && (*origin)["session"].is_string() &&
      !(*origin)["session"].get_ref<const std::string&>().empty()) {
    reply["reuse_session"] = (*origin)["session"];
  }
  CoreJson recent = CoreJson::array();
  for (const auto* pane : byRecency) {
    const CoreJson cwd = pane->value("cwd", CoreJson());
    if (!coreRealCwd(cwd)) continue;
    // Panes come most recent first, so a repeated folder keeps its newest place: /a, /b, /a gives
    // /a, /b.
    if (std::find(recent.begin(), recent.end(), cwd) == recent.end()) recent.push_back(cwd);
  }
  reply["recent_cwds"] = std::move(recent);
  return reply.dump();
}

}  // namespace

extern "C" {

int wendrake_core_abi_version(void) { return WENDRAKE_CORE_ABI_VERSION; }

int wendrake_core_init_app(void) { return kCoreOk; }

int wendrake_core_encode_phone_frame(const uint8_t* payload, size_t len, uint8_t** out, size_t* out_len) {
  // The length must fit the frame's four-byte field. A null payload is accepted only with length
  // zero.
  if (!out || !out_len || (!payload && len > 0) || len > 0xFFFFFFFFu) return kCoreBadInput;
  *out = nullptr;
  *out_len = 0;
  const char* mode = std::getenv(kFrameSwitch);
  if (mode && std::strcmp(mode, "fail") == 0) return kCoreForcedFailure;
  // Success with a null buffer tells the caller to frame the message itself.
  if (mode && std::strcmp(mode, "empty") == 0) return kCoreOk;
  auto* frame = static_cast<uint8_t*>(std::malloc(len + 5));
  if (!frame) return kCoreNoMemory;
  const auto n = static_cast<uint32_t>(len);
  // The header is a fixed byte 1 and the payload length, high byte first. A 300-byte payload gives
  // 1, 0, 0, 1, 44 and a frame of 305 bytes.
  frame[0] = 1;
  frame[1] = static_cast<uint8_t>(n >> 24);
  frame[2] = static_cast<uint8_t>(n >> 16);
  frame[3] = static_cast<uint8_t>(n >> 8);
  frame[4] = static_cast<uint8_t>(n);
  // memcpy must not be given a null pointer, even for zero bytes.
  if (len > 0) std::memcpy(frame + 5, payload, len);
  *out = frame;
  *out_len = len + 5;
  return kCoreOk;
}

int wendrake_core_rank_lexical_json(const char* query, const char* documents_json, char** out) {
  if (!query || !documents_json || !out) return kCoreBadInput;
  *out = nullptr;
  // With exceptions turned off, bad JSON comes back as a discarded value and is reported as a
  // status, so no parse error is thrown through the C interface.
  CoreJson documents = CoreJson::parse(documents_json, nullptr, false);
  if (documents.is_discarded() || !documents.is_array()) return kCoreBadInput;
  *out = coreCopyText(coreRank(query, documents));
  return *out ? kCoreOk : kCoreNoMemory;
}

int wendrake_core_resolve_new_pane_defaults_json(const char* request_json, char** out) {
  if (!request_json || !out) return kCoreBadInput;
  *out = nullptr;
  CoreJson request = CoreJson::parse(request_json, nullptr, false);
  // An empty object is valid input and gives a reply holding just an empty recent_cwds list.
  if (request.is_discarded() || !request.is_object()) return kCoreBadInput;
  *out = coreCopyText(coreNewPaneDefaults(request));
  return *out ? kCoreOk : kCoreNoMemory;
}

// Must stay paired with the malloc calls above; null is accepted and does nothing.
void wendrake_core_free(void* buffer) { std::free(buffer); }

}  // extern "C"
