/*
 * Sends documents to a chat model in batches and turns its replies into category records. For each
 * batch, classify_docs reads a brief of every document, builds one numbered prompt, passes it to
 * the caller's ask function and parses the reply. The link between prompt and reply is the
 * document's number within its batch, so both sides must count from 1. Unusable answers are
 * dropped, which leaves those documents without a record.
 */
#include "docs_hub/ai_classify.h"

#include <algorithm>

#include "code_index/code_files.h"
#include "docs_hub/doc_paths.h"
#include "docs_hub/doc_text.h"
#include "util/json.h"
#include "util/unicode_text.h"
#include "util/utf8.h"
#include "vault/paths.h"

namespace ondrix::docs_hub {
namespace {

namespace fs = std::filesystem;

// The part of the path after its last "/" without every trailing ".md".
std::string title_from_path(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  // "notes/plan.md.md" gives "plan"; a file named just ".md" gives an empty title.
  std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  while (name.ends_with(".md")) name.remove_suffix(3);
  return std::string(name);
}

}  // namespace

DocBrief brief_of(const fs::path& root, const std::string& rel) {
  std::string text;
  // Only paths inside the vault are read; any other stays an empty text.
  if (auto bytes = read_doc_prefix(root, rel, kClassifyReadBytes)) text = sanitize_utf8(*bytes);
  DocBrief b;
  b.path = rel;
  b.title = first_heading(text);
  // An unreadable document also ends here, since its text is empty.
  if (b.title.empty()) b.title = title_from_path(rel);
  b.summary = text_summary(text, 300);
  return b;
}

std::string classify_prompt(const std::vector<std::string>& categories, const std::vector<DocBrief>& batch) {
  std::string p = "请为下列 Markdown 文档分类。类别必须从以下集合中选择：";
  for (size_t i = 0; i < categories.size(); ++i) {
    if (i > 0) p += "、";
    p += categories[i];
  }
  p += "\n";
  p += "集合末尾为项目知识库类别；文档内容明显属于某个知识库（需求/示例/错误复盘/成果记录）时优先选择对应知识库类别。";
  p += "\n";
  p += "输出严格的 JSON，格式：";
  p += R"({"results":[{"i":<序号>,"c":"<类别>"}]})";
  p += "，必须覆盖全部文档，不要输出任何其他内容。\n";
  p += "文档列表：\n";
  for (size_t i = 0; i < batch.size(); ++i) {
    p += std::to_string(i + 1) + ". 《" + batch[i].title + "》 路径: " + batch[i].path + " 摘要: " +
         batch[i].summary + "\n";
  }
  return p;
}

std::string unwrap_reply(std::string_view reply) {
  std::string_view r = trim_unicode(reply);
  if (r.starts_with("```")) {
    const size_t nl = r.find('\n');
    const size_t fence = r.rfind("```");
    // The last fence must come after the first line, which may carry a language tag. In
    // "```json\n{}\n```" the newline is at 7 and the fence at 11, so "{}" remains. With only an
    // opening fence, rfind finds that same one at 0 and the reply is returned as it is.
    if (nl != std::string_view::npos && fence != std::string_view::npos && fence > nl)
      return std::string(trim_unicode(r.substr(nl + 1, fence - nl - 1)));
  }
  return std::string(r);
}

std::vector<std::pair<size_t, std::string>> parse_classification(std::string_view reply, size_t batch_size,
                                                                  const std::vector<std::string>& categories) {
  std::vector<std::pair<size_t, std::string>> out;
  // With exceptions turned off, malformed JSON comes back as a discarded value.
  const Json j = Json::parse(unwrap_reply(reply), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return out;
  auto results = j.find("results");
  if (results == j.end() || !results->is_array()) return out;
  for (const auto& r : *results) {
    if (!r.is_object()) continue;
    uint64_t i = 0;
    // A negative, fractional or quoted number leaves i at 0, which the range check below rejects.
    if (auto it = r.find("i"); it != r.end() && it->is_number_unsigned()) i = it->get<uint64_t>();
    std::string c;
    if (auto it = r.find("c"); it != r.end() && it->is_string()) c = it->get<std::string>();
    if (i < 1 || i > batch_size || c.empty()) continue;
    const bool known = std::find(categories.begin(), categories.end(), c) != categories.end();
    out.emplace_back(static_cast<size_t>(i), known ? c : std::string(kOtherCategory));
  }
  return out;
}

std::map<std::string, AiCategoryRecord> classify_docs(const fs::path& root, const std::vector<std::string>& paths,
                                                      const std::vector<std::string>& categories,
                                                      const AskModel& ask, const OnProgress& progress,
                                                      size_t* stored) {
  std::map<std::string, AiCategoryRecord> records;
  size_t count = 0;
  for (size_t start = 0; start < paths.size(); start += kClassifyBatch) {
    // 32 paths make batches ending at 15, 30 and 32.
    const size_t end = std::min(paths.size(), start + kClassifyBatch);
    std::vector<DocBrief> batch;
    for (size_t k = start; k < end; ++k) batch.push_back(brief_of(root, paths[k]));
    const std::string reply = ask(classify_prompt(categories, batch));
    for (const auto& [i, category] : parse_classification(reply, batch.size(), categories)) {
      // Numbers restart in each batch: answer 2 of the batch starting at 15 is paths[16]. The
      // parser has already limited i to 1 through the batch size, so the index stays in range.
      const std::string& rel = paths[start + i - 1];
      // Stays 0 when the path does not resolve inside the vault or its metadata cannot be read;
      // the category is recorded all the same.
      uint64_t mtime = 0;
      if (auto path = vault::try_resolve_in_vault(root, rel))
        if (auto meta = code_index::read_meta(path->string())) mtime = meta->mtime;
      records[rel] = {category, mtime};
      // Counts accepted answers, so a document answered twice adds two but keeps one record.
      ++count;
    }
    if (progress) progress(end, paths.size());
  }
  // Set only after the last batch; if ask throws, the caller's value is unchanged.
  if (stored) *stored = count;
  return records;
}

}  // namespace ondrix::docs_hub
