#pragma once
// Asking the chat model for the category of documents the keyword rule
// could not place: batches of 15 documents (title, path, summary), one
// request each, answers kept as AiCategoryRecord with the file's mtime.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docs_hub/docs_state.h"

namespace ondrix::docs_hub {

inline constexpr size_t kClassifyBatch = 15;
// The most of one document that is read: its title and summary come from
// its start, and a huge file must not stall the command.
inline constexpr size_t kClassifyReadBytes = 1u << 20;
inline constexpr const char* kClassifySystem = "你是文档分类助手，只输出 JSON，不输出解释。";

struct DocBrief {
  std::string path;
  std::string title;
  std::string summary;
};

// Title and summary of the document `rel` below `root` (an unreadable one
// has an empty text).
DocBrief brief_of(const std::filesystem::path& root, const std::string& rel);

// The request text for one batch, numbered from 1.
std::string classify_prompt(const std::vector<std::string>& categories, const std::vector<DocBrief>& batch);

// The JSON of a reply, unwrapped from a code fence when it is one.
std::string unwrap_reply(std::string_view reply);

// The category answered for each document number (1-based) of a batch of
// `batch_size`, in the order of the reply; a category outside `categories`
// becomes "其他". A reply that is not the expected JSON gives nothing.
std::vector<std::pair<size_t, std::string>> parse_classification(std::string_view reply, size_t batch_size,
                                                                  const std::vector<std::string>& categories);

// Sends one request and returns the reply text, or throws CommandError
// with the failure's message.
using AskModel = std::function<std::string(const std::string& prompt)>;
// Called after each batch with the number of paths done and the total.
using OnProgress = std::function<void(size_t done, size_t total)>;

// Classifies `paths` in batches; the records to store, keyed by path (a
// path met again later wins). A failing request throws and nothing is
// returned.
std::map<std::string, AiCategoryRecord> classify_docs(const std::filesystem::path& root,
                                                      const std::vector<std::string>& paths,
                                                      const std::vector<std::string>& categories,
                                                      const AskModel& ask, const OnProgress& progress,
                                                      size_t* stored = nullptr);

}  // namespace ondrix::docs_hub
