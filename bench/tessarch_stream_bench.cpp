// The assistant's two hot paths, each against a baseline doing the same work on the
// same bytes in the same loop, at half and full size:
// - a long reply streamed in chunks (each chunk the reply so far) through the event
//   handler and the bubble, whose Markdown renders are throttled, until the bubble is
//   laid out, against reading the same chunk texts, concatenating the deltas and
//   rendering the final text once, laid out at the width the bubble shows it at;
// - a turn's activity events through the handler, against reading the same payloads
//   into records and inserting them into a plain map.
#include <map>
#include <memory>

#include <QCoreApplication>

#include <QTextDocument>

#include "app/components/tessarch_panel/tessarch_look.h"
#include "app/components/tessarch_panel/tessarch_markdown_text.h"
#include "app/components/tessarch_panel/tessarch_message_bubble.h"
#include "app/models/hub_conversation_event.h"
#include "app/providers/global_tessarch_provider.h"
#include "paired_ratio.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

QString benchReply(int bytes) {
  QString out;
  int line = 0;
  while (out.size() < bytes) {
    out += QStringLiteral("Line %1 of the reply has **bold**, `code` and a [link](https://example.invalid/%1).\n").arg(line);
    if (++line % 12 == 0) out += QStringLiteral("\n- a list item\n- another one\n\n");
  }
  return out.left(bytes);
}

void BM_TessarchReplyStream(benchmark::State& state) {
  const int chunks = int(state.range(0));
  const int bytes = chunks * 100;  // 300 chunks: 30 KB
  const QString reply = benchReply(bytes);
  std::vector<HubConversationEvent> events;
  std::vector<QString> deltas;
  for (int i = 1; i <= chunks; ++i) {
    const qsizetype from = reply.size() * (i - 1) / chunks;
    const qsizetype to = reply.size() * i / chunks;
    deltas.push_back(reply.mid(from, to - from));
    events.push_back({QStringLiteral("message_chunk"),
                      {{"content", reply.left(to).toStdString()}, {"id", "m1"}, {"role", "assistant"}}});
  }
  const HubConversationEvent complete{QStringLiteral("message_complete"), {{"id", "m1"}, {"role", "assistant"}}};
  ProviderContainer container;
  QString sink;
  // The path ends where a user sees the reply: the bubble's layout has run (it sizes the
  // text to its content) and the document is laid out at the width it is shown at.
  const auto stream = [&] {
    GlobalTessarchNotifier assistant(globalTessarchDeps(container));
    auto bubble = std::make_unique<TessarchMessageBubble>(TessarchLook{}, TessarchMessageBubble::Replay{});
    bubble->resize(420, 600);
    for (const auto& e : events) {
      assistant._handleConversationEvent(e);
      bubble->setMessage(assistant.state().messages.back(), assistant.state().activities);
    }
    assistant._handleConversationEvent(complete);
    bubble->setMessage(assistant.state().messages.back(), assistant.state().activities);
    bubble->markdown()->flushPending();
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(bubble->markdown()->document()->size().height());
    return bubble;
  };
  // The baseline lays its document out once, at the width the bubble shows the text at.
  const qreal shownWidth = stream()->markdown()->document()->textWidth();
  bench::pairedLoop(
      state, [&] { benchmark::DoNotOptimize(stream().get()); },
      [&] {
        QString text;
        for (std::size_t i = 0; i < events.size(); ++i) {
          // The same chunk bytes are read, then only the new part is kept.
          sink = QString::fromStdString(events[i].data["content"].get<std::string>());
          text += deltas[i];
        }
        InertTextDocument doc;
        doc.setMarkdown(tessarchMarkdownHardBreaks(normalizeTessarchMarkdownText(text)), QTextDocument::MarkdownDialectGitHub);
        doc.setTextWidth(shownWidth);
        benchmark::DoNotOptimize(doc.size().height());
      });
}
BENCHMARK(BM_TessarchReplyStream)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

Json benchActivity(int i) {
  Json d = Json::object();
  d["activityId"] = "a" + std::to_string(i);
  d["groupId"] = i % 3 == 0 ? "root" : "g" + std::to_string(i % 7);
  d["type"] = i % 2 ? "tool_call" : "operator_step";
  d["status"] = "active";
  d["childGroupId"] = "g" + std::to_string(i % 5);
  d["content"] = "Step " + std::to_string(i);
  d["toolName"] = "read_file";
  d["sequence"] = i;
  d["tokensEstimated"] = i * 3;
  return d;
}

QString benchText(const Json& d, const char* key) {
  const auto it = d.find(key);
  return it != d.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

void BM_TessarchActivityEvents(benchmark::State& state) {
  const int count = int(state.range(0));
  std::vector<HubConversationEvent> events;
  for (int i = 0; i < count; ++i) events.push_back({QStringLiteral("agent_activity"), benchActivity(i)});
  ProviderContainer container;
  bench::pairedLoop(
      state,
      [&] {
        GlobalTessarchNotifier assistant(globalTessarchDeps(container));
        for (const auto& e : events) assistant._handleConversationEvent(e);
        benchmark::DoNotOptimize(assistant.state().activities.size());
      },
      [&] {
        std::map<QString, TessarchActivity> plain;
        for (const auto& e : events) {
          const Json& d = e.data;
          TessarchActivity a{.activityId = benchText(d, "activityId"),
                             .groupId = benchText(d, "groupId"),
                             .childGroupId = benchText(d, "childGroupId"),
                             .type = benchText(d, "type"),
                             .status = benchText(d, "status"),
                             .content = benchText(d, "content"),
                             .toolName = benchText(d, "toolName"),
                             .sequence = d["sequence"].get<qint64>(),
                             .tokensEstimated = d["tokensEstimated"].get<qint64>()};
          plain.insert_or_assign(a.activityId, std::move(a));
        }
        benchmark::DoNotOptimize(plain.size());
      });
}
BENCHMARK(BM_TessarchActivityEvents)->Arg(300)->Arg(600);

}  // namespace
}  // namespace wendrake
