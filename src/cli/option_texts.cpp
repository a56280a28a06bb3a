// The help, the man page and the bash completion, each made from the
// table of options, so that none of them names an option the others lack.
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "cli/option_table.h"

namespace rovalta::cli {

namespace {

// The column where the help's descriptions start.
constexpr std::size_t kDescriptionColumn = 25;

// The options a reader sees: not the hidden ones (no group), in the order of
// their groups' first options.
std::vector<std::pair<std::string, std::vector<const CLI::Option*>>> shown_groups(const CLI::App& app) {
  std::vector<std::pair<std::string, std::vector<const CLI::Option*>>> groups;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_group().empty()) continue;
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == option->get_group(); });
    if (group == groups.end()) group = groups.insert(groups.end(), {option->get_group(), {}});
    group->second.push_back(option);
  }
  return groups;
}

// "-l, --length N", "FILE...": the option as the help and the man page show it.
std::string option_label(const CLI::Option& option) {
  if (option.get_positional())
    return option.get_name() + (option.get_expected_max() > 1 ? "..." : "");
  std::string text;
  for (const std::string& name : option.get_snames()) text += "-" + name + ", ";
  text += "--" + option.get_lnames().front();
  if (!option.get_option_text().empty()) text += " " + option.get_option_text();
  return text;
}

// Every spelling of the options a reader sees: -l, --length, --revcomp.
std::vector<std::string> spellings(const CLI::App& app) {
  std::vector<std::string> names;
  for (const auto& [group, options] : shown_groups(app))
    for (const CLI::Option* option : options) {
      for (const std::string& name : option->get_snames()) names.push_back("-" + name);
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
  return names;
}

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::ostringstream out;
    out << app->get_description();
    for (const auto& [group, options] : shown_groups(*app)) {
      out << group << ":\n";
      for (const CLI::Option* option : options)
        CLI::detail::format_help(out, option_label(*option), option->get_description(), kDescriptionColumn);
    }
    out << app->get_footer();
    return out.str();
  }
};

// Text for roff: backslashes and hyphens escaped, the help's line breaks
// left to the formatter.
std::string roff(const std::string& text) {
  std::string escaped;
  for (const char x : text) {
    if (x == '\\') escaped += "\\e";
    else if (x == '-') escaped += "\\-";
    else if (x == '\n') escaped += ' ';
    else escaped += x;
  }
  return escaped;
}

void write_man_options(std::ostringstream& out, const CLI::App& app) {
  for (const auto& [group, options] : shown_groups(app)) {
    out << ".SS \"" << roff(group) << "\"\n";
    for (const CLI::Option* option : options) {
      const std::string shown = option_label(*option);
      const std::size_t space = option->get_positional() ? std::string::npos : shown.find(' ');
      out << ".TP\n\\fB" << roff(shown.substr(0, space)) << "\\fR";
      if (space != std::string::npos) out << " \\fI" << roff(shown.substr(space + 1)) << "\\fR";
      out << "\n" << roff(option->get_description()) << "\n";
    }
  }
}

// The values an option takes from a short list, for the completion.
const std::map<std::string, std::string> kChoices = {
    {"--dotplot-language", "en ru"},
    {"--kinds", "direct complement mirror reverse-complement"},
};

std::string joined(const std::vector<std::string>& words, const char* separator) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
  return text;
}

}  // namespace

std::shared_ptr<CLI::Formatter> help_formatter() { return std::make_shared<HelpFormatter>(); }

std::string man_page(const CLI::App& app) {
  std::ostringstream out;
  out << ".TH ROVALTA\\-CLI 1 \"\" \"rovalta-cli " ROVALTA_VERSION "\" \"User Commands\"\n"
      << ".SH NAME\nrovalta\\-cli \\- find repeats in DNA sequence files\n"
      << ".SH SYNOPSIS\n";
  // The description's first lines are the usage lines; then its paragraph.
  std::istringstream description(app.get_description());
  std::string line, paragraph;
  while (std::getline(description, line) && !line.empty()) {
    const std::size_t words = line.find("rovalta-cli");
    if (words != std::string::npos) out << ".B rovalta\\-cli\n" << roff(line.substr(words + 12)) << "\n.br\n";
    else paragraph += line + "\n";
  }
  out << ".SH DESCRIPTION\n" << roff(paragraph) << "\n.SH OPTIONS\n";
  write_man_options(out, app);
  for (const CLI::App* command : app.get_subcommands({})) {
    out << ".SH \"COMMAND " << roff(command->get_name()) << "\"\n" << roff(command->get_description()) << "\n";
    write_man_options(out, *command);
  }
  out << ".SH \"EXIT STATUS\"\n" << roff(app.get_footer()) << "\n";
  return out.str();
}

std::string bash_completion(const CLI::App& app) {
  // The spellings of the options whose value is a file name, and of the
  // others that take a value, over every command.
  std::set<std::string> files, values;
  const auto collect = [&files, &values](const CLI::App& command) {
    for (const CLI::Option* option : command.get_options()) {
      // A flag has no value's name in the table.
      if (option->get_positional() || option->get_group().empty() || option->get_option_text().empty()) continue;
      if (kChoices.contains("--" + option->get_lnames().front())) continue;
      std::set<std::string>& kind = option->get_option_text() == "FILE" ? files : values;
      for (const std::string& name : option->get_snames()) kind.insert("-" + name);
      for (const std::string& name : option->get_lnames()) kind.insert("--" + name);
    }
  };
  collect(app);
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands({})) {
    collect(*command);
    commands.push_back(command->get_name());
  }
  std::ostringstream out;
  out << "# bash completion of rovalta-cli\n"
      << "_rovalta_cli() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      << "  case $prev in\n";
  for (const auto& [name, choices] : kChoices)
    out << "    " << name << ") COMPREPLY=($(compgen -W \"" << choices << "\" -- \"$cur\")); return ;;\n";
  out << "    " << joined({files.begin(), files.end()}, "|") << ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
      << "    " << joined({values.begin(), values.end()}, "|") << ") COMPREPLY=(); return ;;\n"
      << "  esac\n"
      << "  local options=\"" << joined(spellings(app), " ") << "\"\n"
      << "  case ${COMP_WORDS[1]} in\n";
  for (const CLI::App* command : app.get_subcommands({}))
    out << "    " << command->get_name() << ") options=\"" << joined(spellings(*command), " ") << "\" ;;\n";
  out << "  esac\n"
      << "  if [[ $cur == -* ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      << "    return\n"
      << "  fi\n"
      << "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      << "  if [[ $COMP_CWORD -eq 1 ]]; then COMPREPLY+=($(compgen -W \"" << joined(commands, " ")
      << "\" -- \"$cur\")); fi\n"
      << "}\n"
      << "complete -o filenames -F _rovalta_cli rovalta-cli\n";
  return out.str();
}

}  // namespace rovalta::cli
