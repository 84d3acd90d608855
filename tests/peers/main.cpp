// SPDX-License-Identifier: MIT
// peers: where ICU (stop callbacks) and glibc iconv answer differently from
// our plug-ins on the UTF-8 stress file and the transcribed decoder vectors.
// Each piece of text is one whole-input conversion for all three; a
// difference is one of: the verdict (accept, incomplete at the end,
// ill-formed), where the conversion stopped, or the bytes written. This is
// a report, not a test: it exits 0 whatever it finds, 2 on bad arguments or
// unreadable files.
//
//   peers [--testdata DIR] [--plugin-dir DIR] [--examples N] [--all]
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engines.h"
#include "inputs.h"
#include "plugin_loader.h"

namespace pelkam::peers {
namespace {

struct Options {
  std::filesystem::path testdata = PELKAM_TESTDATA_DIR;
  std::filesystem::path pluginDir = PELKAM_PLUGIN_DIR;
  size_t examples = 3;  // per peer, kind and group
  bool all = false;     // also list every piece with all three answers
};

[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << "peers: " << problem << "\n"
            << "usage: peers [--testdata DIR] [--plugin-dir DIR] [--examples N] [--all]\n";
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--all") {
      options.all = true;
      continue;
    }
    if (i + 1 >= argc) Usage("missing value after " + option);
    const std::string value = argv[++i];
    if (option == "--testdata") {
      options.testdata = value;
    } else if (option == "--plugin-dir") {
      options.pluginDir = value;
    } else if (option == "--examples") {
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        Usage("--examples needs a number, not '" + value + "'");
      }
      options.examples = std::stoul(value);
    } else {
      Usage("unknown option " + option);
    }
  }
  return options;
}

// How a peer's answer differs from ours; the order is the report's.
std::string Kind(const Answer& ours, const Answer& peer) {
  if (peer.verdict == Verdict::Failed) return "cannot be asked";
  if (ours.verdict != peer.verdict) {
    return std::string(VerdictName(peer.verdict)) + " where we say " +
           std::string(VerdictName(ours.verdict));
  }
  if (ours.stop != peer.stop) return "same verdict, stops elsewhere";
  if (ours.output != peer.output) return "same verdict and stop, other output";
  return "";
}

std::string Describe(const Answer& a) {
  std::string text = std::string(VerdictName(a.verdict)) + " at " + std::to_string(a.stop) +
                     ", wrote " + ToHex(a.output, 12);
  if (!a.note.empty()) text += " (" + a.note + ")";
  return text;
}

struct Difference {
  const Piece* piece;
  Answer ours;
  Answer peer;
};

// peer -> kind -> group -> differences
using Findings =
    std::map<std::string, std::map<std::string, std::map<std::string, std::vector<Difference>>>>;

using Plugins = std::map<std::string, host::CharsetPlugin>;

void Compare(const std::vector<Piece>& pieces, const Plugins& plugins, const Options& options,
             Findings& findings) {
  for (const Piece& piece : pieces) {
    const host::CharsetPlugin& plugin = plugins.at(piece.direction.charset);
    const Answer ours =
        AskOurs(piece.direction.toUtf8 ? plugin.toUtf8() : plugin.fromUtf8(), piece.input);
    const std::pair<const char*, Answer> peers[] = {
        {"ICU", AskIcu(piece.direction, piece.input)},
        {"iconv", AskIconv(piece.direction, piece.input)},
    };
    if (options.all) {
      std::cout << piece.where << "  [" << ToHex(piece.input, 12) << "]\n"
                << "  ours:  " << Describe(ours) << "\n  ICU:   " << Describe(peers[0].second)
                << "\n  iconv: " << Describe(peers[1].second) << "\n";
    }
    for (const auto& [name, answer] : peers) {
      const std::string kind = Kind(ours, answer);
      if (!kind.empty()) findings[name][kind][piece.group].push_back({&piece, ours, answer});
    }
  }
}

void Print(const std::string& title, size_t pieceCount, const Findings& findings, size_t examples) {
  std::cout << "== " << title << ": " << pieceCount << " pieces ==\n";
  for (const auto& [peer, kinds] : findings) {
    for (const auto& [kind, groups] : kinds) {
      size_t total = 0;
      for (const auto& [group, list] : groups) total += list.size();
      std::cout << peer << ": " << kind << ": " << total << "\n";
      for (const auto& [group, list] : groups) {
        std::cout << "  " << group << ": " << list.size() << "\n";
        for (size_t i = 0; i < list.size() && i < examples; ++i) {
          const Difference& d = list[i];
          std::cout << "    " << d.piece->where << "  " << d.piece->direction.charset
                    << (d.piece->direction.toUtf8 ? " to UTF-8" : " from UTF-8") << "  ["
                    << ToHex(d.piece->input, 12) << "]\n"
                    << "      ours:  " << Describe(d.ours) << "\n"
                    << "      " << (peer + ":" + std::string(6 - peer.size(), ' '))
                    << Describe(d.peer) << "\n";
        }
      }
    }
  }
  if (findings.empty()) std::cout << "no differences\n";
}

// What CTest counts as a skip (SKIP_RETURN_CODE): the public test data is absent.
constexpr int kNoTestData = 77;

int Run(const Options& options) {
  for (const char* name : {"UTF-8-test.txt", "wpt-encoding-vectors.tsv"}) {
    if (!std::filesystem::exists(options.testdata / name)) {
      std::cout << "public test data not found: " << (options.testdata / name).string() << "\n";
      return kNoTestData;
    }
  }
  const std::vector<Piece> stress = ReadStressFile(options.testdata / "UTF-8-test.txt");
  const std::vector<Piece> vectors = ReadVectors(options.testdata / "wpt-encoding-vectors.tsv");
  const std::vector<Piece> edges = EdgePieces();
  Plugins plugins;
  for (const char* charset : {"UTF-16BE", "UTF-16LE", "UTF-16"}) {
    plugins.emplace(charset, host::CharsetPlugin::Open(
                                 options.pluginDir / host::PluginFileName(charset), charset));
  }
  Findings stressFindings;
  Findings vectorFindings;
  Findings edgeFindings;
  Compare(stress, plugins, options, stressFindings);
  Compare(vectors, plugins, options, vectorFindings);
  Compare(edges, plugins, options, edgeFindings);
  Print("UTF-8-test.txt, each line's quoted bytes from UTF-8 to UTF-16LE", stress.size(),
        stressFindings, options.examples);
  Print("wpt-encoding-vectors.tsv, each through the export it names", vectors.size(),
        vectorFindings, options.examples);
  Print("edge pieces chosen here", edges.size(), edgeFindings, options.examples);
  return 0;
}

}  // namespace
}  // namespace pelkam::peers

int main(int argc, char** argv) {
  const pelkam::peers::Options options = pelkam::peers::ParseOptions(argc, argv);
  try {
    return pelkam::peers::Run(options);
  } catch (const std::exception& e) {
    std::cerr << "peers: " << e.what() << "\n";
    return 2;
  }
}
