// The one file that knows the command-line library: it builds the parser from the commands'
// declarations, parses, words the library's refusals and prints the help.
#include "cli/run.h"

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli/backtest_command.h"
#include "cli/command.h"
#include "cli/estimate_command.h"
#include "cli/options.h"
#include "cli/row_command.h"
#include "cli/sample_command.h"
#include "cli/sweep_command.h"
#include "io/number_table.h"

namespace zorvane::cli {
namespace {

// The tool's commands as a refusal lists them: "row, sample, sweep, backtest or estimate".
std::string CommandNames(const CLI::App& app) {
    const std::vector<const CLI::App*> commands =
        app.get_subcommands([](const CLI::App*) { return true; });
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
    }
    return names;
}

std::string NotACommand(const CLI::App& app, const std::string& argument) {
    return "'" + argument + "' is not a command: use " + CommandNames(app) +
           " (zorvane-cli --help lists them)";
}

// CLI11's own refusals, as one line that names the option and what it accepts.
std::string ParseMessage(const CLI::ParseError& error, const CLI::App& app,
                         const std::vector<std::string>& args) {
    std::string message = error.what();
    const std::vector<CLI::App*> commands = app.get_subcommands();
    const CLI::App* command = commands.empty() ? nullptr : commands.front();
    if (dynamic_cast<const CLI::RequiredError*>(&error) && !command) {
        if (!args.empty() && !args.front().starts_with("-")) {
            return NotACommand(app, args.front());
        }
        return "a command is required: " + CommandNames(app) + " (zorvane-cli --help lists them)";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && command) {
        // "--length: 1 required N missing" or "--length: At Most 1 required but received 2"
        const std::string name = message.substr(0, message.find(':'));
        if (const CLI::Option* option = command->get_option_no_throw(name)) {
            const bool missing = message.find("missing") != std::string::npos;
            message = name + (missing ? ": needs a value; " : ": given more than once; ") +
                      option->get_description();
        }
    }
    return message;
}

// A refusal is one line even when it quotes an argument that holds a line break.
std::string OneLine(std::string message) {
    for (char& c : message) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    // Names and values a message quotes from files and arguments: other control characters and
    // bytes that are not UTF-8 as \xHH, so that a message cannot drive the terminal.
    return PrintableText(message);
}

// A command's declarations as a subcommand of `app`, bound to the command's members.
CLI::App* AddCommand(CLI::App& app, const CommandDeclaration& declared) {
    // The app owns the returned subcommand, so the pointer is valid only as long as the app lives.
    CLI::App* command = app.add_subcommand(declared.name, declared.description);
    if (!declared.footer.empty()) {
        command->footer(declared.footer);
    }
    // Unknown arguments are collected instead of ending the parse, so that ExtrasMessage can word
    // the refusal.
    command->allow_extras();
    for (const OptionDeclaration& option : declared.options) {
        if (option.flag != nullptr) {
            CLI::Option* flag = command->add_flag(option.name, *option.flag, option.description);
            if (!option.needs.empty()) {
                // The lookup throws for a name not yet added, so a command has to declare the
                // needed option before the one that depends on it.
                flag->needs(command->get_option(option.needs));
            }
        } else if (option.list != nullptr) {
            CLI::Option* list = command->add_option(option.name, *option.list, option.description)
                                    ->type_name(option.typeName);
            // A repeated list takes one value each time its name is given, as in "--x a --x b".
            // The other style takes one or more values after the name, as in "--x a b".
            if (option.listStyle == ListStyle::Repeated) {
                list->take_all()->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->expected(1);
            } else {
                list->expected(1, -1);
            }
        } else {
            // The value is stored as text, so the parser accepts any wording and its meaning is
            // checked later by the command.
            CLI::Option* value =
                command->add_option(option.name, option.value->text, option.description)
                    ->type_name(option.typeName);
            if (option.required) {
                value->required();
            }
        }
    }
    return command;
}

// Which of a command's value options were given.
void MarkGiven(const CLI::App& command, const CommandDeclaration& declared) {
    // This has to run after parsing and before the command does, since code such as
    // ReportOptions::Heatmap decides by the given mark and not by the text. Flags and lists have
    // no such mark and are passed over.
    for (const OptionDeclaration& option : declared.options) {
        if (option.value != nullptr) {
            option.value->given = command.get_option(option.name)->count() > 0;
        }
    }
}

// The first argument that neither the tool nor its command took, as a refusal, or nothing.
std::string ExtrasMessage(const CLI::App& app, const CLI::App& command,
                          const std::vector<std::string>& args) {
    // Arguments left over by the tool come before those left over by the command, so if both have
    // some, the refusal names one of the tool's.
    std::vector<std::string> extras = app.remaining();
    for (std::string& extra : command.remaining()) {
        extras.push_back(std::move(extra));
    }
    if (extras.empty()) {
        return {};
    }
    const std::string& first = extras.front();
    const std::string name = command.get_name();
    const std::string help = " (zorvane-cli " + name + " --help lists the options)";
    if (first.starts_with("-")) {
        // The value is cut off for the lookup and the message: "--length=20" becomes "--length".
        const std::string option = first.substr(0, first.find('='));
        const auto at = std::find(args.begin(), args.end(), first);
        const auto commandAt = std::find(args.begin(), args.end(), name);
        // An option the command does know, but written before the command's name, gets advice on
        // order. For "--length 20 row" the answer shows "zorvane-cli row --length ...".
        if (at < commandAt && command.get_option_no_throw(option) != nullptr) {
            return option + ": an option of " + name + " follows the command: zorvane-cli " + name +
                   " " + option + " ...";
        }
        return option + ": not an option of " + name + help;
    }
    return "'" + first + "': unexpected argument; " + name + " takes options only" + help;
}

// The help and the version are results like any other: when they do not reach standard output,
// that is a failure. `what` names the text in the message.
int PrintHelp(const std::string& help, std::ostream& out, std::ostream& err,
              const char* what = "the help") {
    out << help;
    out.flush();
    if (!out) {
        err << "zorvane-cli: " << what << " could not be written to standard output\n";
        return kExitFileError;
    }
    return kExitOk;
}

} // namespace

bool ReportFailures(const Context& context, const std::vector<std::string>& failures) {
    // Messages go out in the order given, and the result is true when there was at least one, so
    // callers can use it directly as the failure test.
    for (const std::string& message : failures) {
        context.err << message << "\n";
    }
    return !failures.empty();
}

namespace {

// The tool's parser with every command added.
struct Tool {
    // The commands are members, so they already exist when this body binds the parser to their
    // fields. One Tool serves one parse: the parsed values stay in those fields.
    Tool() {
        app.require_subcommand(1);
        // Without this, an option placed before the command would be refused in the library's
        // words and never reach ExtrasMessage.
        app.allow_extras();
        app.footer("Exit status: 0 done, 1 a file could not be written, 2 bad options.\n"
                   "The model, its parameters and their units: docs/model.md.");
        app.set_version_flag("--version", "zorvane-cli " ZORVANE_VERSION,
                             "Print the version and exit");
        app.get_formatter()->column_width(36);
        for (Command* command : commands) {
            CommandDeclaration declared = command->Declare();
            CLI::App* parser = AddCommand(app, declared);
            // The declaration is kept because MarkGiven needs it after the parse. Moving it is
            // harmless to the bindings, which point at the command's members and not into the
            // declaration.
            parsers.emplace_back(parser, std::move(declared));
        }
    }
    // The command list and the parser hold pointers into this object, so a copy would still refer
    // to the fields of the original.
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    CLI::App app{"Simulates share prices, optimises a trend-following rule on a base series and "
                 "trades it on a test series, once (row), over a sample of pairs (sample) or "
                 "over a grid of samples (sweep); or searches a price series of your own and "
                 "estimates its over-fitting (backtest), or estimates the over-fitting of "
                 "strategies of your own from their returns (estimate).",
                 "zorvane-cli"};
    RowCommand row;
    SampleCommand sample;
    SweepCommand sweep;
    BacktestCommand backtest;
    EstimateCommand estimate;
    Command* const commands[5] = {&row, &sample, &sweep, &backtest, &estimate};
    /// Each command's parser and declarations, in the order of `commands`.
    std::vector<std::pair<CLI::App*, CommandDeclaration>> parsers;
};

// The declaration of a command's option `name` ("--csv"), or nothing.
const OptionDeclaration* Declared(const CommandDeclaration& command, const std::string& name) {
    for (const OptionDeclaration& option : command.options) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Arguments the parser would take in a way nobody means, as a refusal, or nothing. An empty
// value (--csv= or --csv "") is refused naming its option, and so is a value that is itself an
// option of the command or the tool or the end-of-options mark (--csv --json would write the
// CSV to a file named --json). An empty argument and the marks -- and ++ are refused where no
// value stands: the parser would hand what follows them back to the tool, so that
// `sample -- --version` printed the version.
std::string ArgumentsMessage(const Tool& tool, const std::vector<std::string>& args) {
    const auto mark = [](const std::string& argument) {
        return argument.empty() || argument == "--" || argument == "++";
    };
    const std::pair<CLI::App*, CommandDeclaration>* command = nullptr;
    bool commandOptionFirst = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& argument = args[i];
        if (command == nullptr) {
            if (mark(argument)) {
                return NotACommand(tool.app, argument);
            }
            for (const auto& entry : tool.parsers) {
                if (entry.second.name == argument) {
                    command = &entry;
                }
            }
            // The tool's own options are flags, so a word before the command is no value: it is
            // a command that does not exist, also when --help or --version follows. After an
            // option of a command given too early ("--length 20 row") the word may be its value,
            // which the parser's own message names.
            if (argument.starts_with("-")) {
                const std::string name = argument.substr(0, argument.find('='));
                commandOptionFirst = commandOptionFirst || name == "-" ||
                                     tool.app.get_option_no_throw(name) == nullptr;
            } else if (command == nullptr && !commandOptionFirst) {
                return NotACommand(tool.app, argument);
            }
            continue;
        }
        const auto& [parser, declared] = *command;
        if (mark(argument)) {
            return "'" + argument + "': unexpected argument; " + declared.name +
                   " takes options only (zorvane-cli " + declared.name +
                   " --help lists the options)";
        }
        if (!argument.starts_with("--")) {
            continue;
        }
        const std::size_t equals = argument.find('=');
        const OptionDeclaration* option = Declared(declared, argument.substr(0, equals));
        if (option == nullptr) {
            continue;
        }
        if (option->flag != nullptr) {
            if (equals != std::string::npos && equals + 1 == argument.size()) {
                return option->name + ": given an empty value; a flag takes none";
            }
            continue;
        }
        const std::string needs = option->name + ": needs a value; " + option->description;
        if (equals != std::string::npos) {
            if (equals + 1 == argument.size()) {
                return needs;
            }
        } else if (i + 1 < args.size()) {
            const std::string& value = args[++i];
            const std::string name = value.substr(0, value.find('='));
            if (value.empty()) {
                return needs;
            }
            if (value == "--") {
                return option->name + ": needs a value, not --; " + option->description;
            }
            if (value.starts_with("-") && value != "-" &&
                (parser->get_option_no_throw(name) != nullptr ||
                 tool.app.get_option_no_throw(name) != nullptr)) {
                return option->name + ": needs a value, not the option " + name + "; " +
                       option->description;
            }
        }
        if (option->list != nullptr && option->listStyle == ListStyle::Several) {
            // The parser takes more values up to an argument that starts with a dash or a mark.
            while (i + 1 < args.size() && !args[i + 1].starts_with("-") && args[i + 1] != "++") {
                if (args[++i].empty()) {
                    return option->name + ": given an empty value; " + option->description;
                }
            }
        }
    }
    // No command: --help or --version beside anything that is not the tool's own is refused,
    // as the parser would stop at either before it saw the rest.
    if (command == nullptr) {
        const auto own = [&](const std::string& argument) {
            return argument.starts_with("-") && tool.app.get_option_no_throw(argument) != nullptr;
        };
        const auto other = std::find_if_not(args.begin(), args.end(), own);
        if (other != args.end() && std::any_of(args.begin(), args.end(), own)) {
            if (!other->starts_with("-")) {
                return NotACommand(tool.app, *other);
            }
            return other->substr(0, other->find('=')) +
                   ": not an option of zorvane-cli (zorvane-cli --help lists them)";
        }
    }
    return {};
}

} // namespace

std::vector<OptionDescription> CommandOptions(const std::string& command) {
    Tool tool;
    std::vector<OptionDescription> options;
    const CLI::App* app = nullptr;
    for (const auto& [parser, declared] : tool.parsers) {
        if (declared.name == command) {
            app = parser;
        }
    }
    // An unknown command name gives an empty list, not an error.
    if (!app) {
        return options;
    }
    for (const CLI::Option* option : app->get_options()) {
        // The help option and options without a long name are left out, which also makes the
        // front() below valid.
        if (option == app->get_help_ptr() || option->get_lnames().empty()) {
            continue;
        }
        OptionDescription& entry = options.emplace_back();
        entry.name = "--" + option->get_lnames().front();
        entry.description = option->get_description();
        // An option that accepts no value at all is a flag, and its type name is then left empty.
        entry.flag = option->get_expected_max() == 0;
        entry.typeName = entry.flag ? std::string() : option->get_type_name();
    }
    return options;
}

SweepRequest ParseSweep(const std::vector<std::string>& args) {
    Tool tool;
    if (std::string message = ArgumentsMessage(tool, args); !message.empty()) {
        throw Failure(kExitUsage, OneLine(message));
    }
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        tool.app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        throw Failure(kExitUsage, OneLine(ParseMessage(error, tool.app, args)));
    }
    const auto found = std::find_if(tool.parsers.begin(), tool.parsers.end(),
                                    [](const auto& entry) { return entry.second.name == "sweep"; });
    if (found == tool.parsers.end() || !found->first->parsed()) {
        throw Failure(kExitUsage, "not a sweep: the arguments start with sweep");
    }
    const auto& [parser, declared] = *found;
    if (std::string message = ExtrasMessage(tool.app, *parser, args); !message.empty()) {
        throw Failure(kExitUsage, OneLine(message));
    }
    MarkGiven(*parser, declared);
    SweepRequest request;
    request.design = tool.sweep.Design();
    request.threads = tool.sweep.Threads();
    return request;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        ProgressSink* progress) {
    Tool tool;
    CLI::App& app = tool.app;
    if (std::string message = ArgumentsMessage(tool, args); !message.empty()) {
        err << OneLine(message) << "\n";
        return kExitUsage;
    }

    // What the parser set aside before it met --help or --version: those print nothing then.
    const auto stray = [&]() -> std::string {
        for (const auto& [parser, declared] : tool.parsers) {
            if (parser->parsed()) {
                return ExtrasMessage(app, *parser, args);
            }
        }
        const std::vector<std::string> extras = app.remaining();
        if (extras.empty()) {
            return {};
        }
        if (extras.front().starts_with("-")) {
            return extras.front().substr(0, extras.front().find('=')) +
                   ": not an option of zorvane-cli (zorvane-cli --help lists them)";
        }
        return NotACommand(app, extras.front());
    };
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        if (std::string message = stray(); !message.empty()) {
            err << OneLine(message) << "\n";
            return kExitUsage;
        }
        const bool command = !app.get_subcommands().empty();
        return PrintHelp(command ? app.help() : app.help("", CLI::AppFormatMode::All), out, err);
    } catch (const CLI::CallForAllHelp&) {
        return PrintHelp(app.help("", CLI::AppFormatMode::All), out, err);
    } catch (const CLI::CallForVersion& version) {
        if (std::string message = stray(); !message.empty()) {
            err << OneLine(message) << "\n";
            return kExitUsage;
        }
        return PrintHelp(std::string(version.what()) + "\n", out, err, "the version");
    } catch (const CLI::ParseError& error) {
        err << OneLine(ParseMessage(error, app, args)) << "\n";
        return kExitUsage;
    }

    std::size_t chosen = 0;
    while (chosen + 1 < tool.parsers.size() && !tool.parsers[chosen].first->parsed()) {
        ++chosen;
    }
    const auto& [parser, declared] = tool.parsers[chosen];
    Command& command = *tool.commands[chosen];
    if (std::string message = ExtrasMessage(app, *parser, args); !message.empty()) {
        err << OneLine(message) << "\n";
        return kExitUsage;
    }
    MarkGiven(*parser, declared);

    const Context context{out, err, &err == &std::cerr && ::isatty(STDERR_FILENO) == 1, progress};
    try {
        const int status = command.Run(context);
        // A result that did not reach standard output (a full disk, a closed pipe) is a failure.
        out.flush();
        if (!out) {
            if (status == kExitOk) {
                err << "zorvane-cli: the results could not be written to standard output\n";
            }
            return kExitFileError;
        }
        return status;
    } catch (const Failure& failure) {
        err << OneLine(failure.what()) << "\n";
        return failure.status;
    } catch (const std::bad_alloc&) {
        err << "zorvane-cli: out of memory\n";
        return kExitFileError;
    }
}

} // namespace zorvane::cli
