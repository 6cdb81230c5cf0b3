// Study observers: what a study can be asked for by name (Wants::observe) beyond its four arrays
// and their summary. Each is a PairObserver that the study makes for one run from the registry,
// that declares the figures it adds, and that the study finishes after the last pair into those
// figures' values (and, for callers that know its type, its whole result).
//
// An observer is added by one line in any file linked into the program:
//     static const RegisterStudyObserver kMine{"mine", [](const StudySetup& s, const Wants& w) {
//         return std::make_unique<MyObserver>(s, w);
//     }};
// A built-in observer of a static library is listed in the library's own list instead (the
// study's in study/observers.cpp): the linker drops a library object that nothing references,
// and a registration object with it.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "study/figure_head.h"
#include "study/sample.h"

namespace zorvane {

struct StudySetup;
struct Wants;
struct StudyResult;

/// The carry-over's name; the study's own observer, whose whole result is StudyResult::carryOver.
inline constexpr const char* kCarryOverObserver = "carry_over";

/// What an observer hands back when the study is done.
struct ObserverResult {
    /// Its figures' values, in the order and of the kinds of its Figures().
    std::vector<FigureValue> values;
    /// Its whole result, of a type its own header names, for the callers that read more than
    /// the figures (empty when there is none).
    std::any detail;
};

/// An observer the study can be asked for by name. Observe is called as PairObserver says; the
/// study calls Finish once after the last pair of a study that was not cancelled.
class StudyObserver : public PairObserver {
public:
    /// The name it is registered under.
    virtual std::string_view Name() const = 0;
    /// The observers whose results Finish reads from the StudyResult: the study runs them too
    /// and finishes them first.
    virtual std::vector<std::string> Needs() const { return {}; }
    /// The figures it adds, in order. They may depend on the wants, not on the values of the
    /// setup that a sweep varies (the sweep heads its columns from its base study).
    virtual std::vector<FigureHead> Figures() const = 0;
    /// After the last pair: the study's arrays, its summary and the results of the observers it
    /// needs are in `result`.
    virtual ObserverResult Finish(const StudyResult& result) = 0;
};

/// Makes an observer for one run of the study; it may throw std::invalid_argument for a setup or
/// options it refuses.
using StudyObserverFactory =
    std::function<std::unique_ptr<StudyObserver>(const StudySetup&, const Wants&)>;

/// The names of the observers, the built-in ones first, then the registered ones in the order
/// they came.
std::vector<std::string> StudyObserverNames();

/// A new observer of this name for one run of the study. Throws std::invalid_argument when no
/// observer has the name ("observe: choose carry_over, ...") or the factory refuses the setup.
std::unique_ptr<StudyObserver> MakeStudyObserver(std::string_view name, const StudySetup& setup,
                                                 const Wants& wants);

/// The observers a study with these wants runs, in the order it finishes them: carry_over with
/// Wants::carryOver, then those Wants::observe names, in order, each once and after the ones it
/// needs. Throws std::invalid_argument for an unknown name or needs that loop.
std::vector<std::unique_ptr<StudyObserver>> MakeStudyObservers(const StudySetup& setup,
                                                               const Wants& wants);

/// Registers an observer for the life of the program; a second observer of a registered name
/// throws std::logic_error.
struct RegisterStudyObserver {
    RegisterStudyObserver(std::string name, StudyObserverFactory make);
};

} // namespace zorvane
