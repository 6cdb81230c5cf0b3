/*
 * Keeps one list of named factories for the whole program and turns the names a study asks for
 * into fresh observers for a single run. MakeStudyObservers walks the wanted names and their needs
 * depth first and gets each observer from MakeStudyObserver, which looks up the factory and checks
 * what it made. One mutex guards the list during lookups, listings and registrations, but is
 * released before a factory runs. The carry-over is wrapped as an ordinary observer, so it takes
 * the same path as registered ones.
 */
#include "study/observers.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "study/carry_over.h"
#include "study/figures.h"
#include "study/rule.h"
#include "study/study.h"

namespace zorvane {

namespace {

// The carry-over as a study observer: CarryOverObserver over the study's rule and criterion.
class CarryOverStudyObserver : public StudyObserver {
public:
    CarryOverStudyObserver(const RuleSettings& settings, Criterion criterion, int V)
        : observer_(settings, criterion, V) {}

    std::string_view Name() const override { return kCarryOverObserver; }
    std::vector<FigureHead> Figures() const override { return HeadsOf(CarryOverFigures()); }
    bool WantsScores() const override { return observer_.WantsScores(); }
    void Observe(const PairView& pair) override { observer_.Observe(pair); }
    ObserverResult Finish(const StudyResult& result) override {
        CarryOver carryOver = observer_.Finish(result.baseIncome, result.baseDrawdown,
                                               result.testIncome, result.testDrawdown);
        ObserverResult finished;
        // The figures are read out before the move below hands the whole result to `detail`; the
        // other order would read a moved-from object.
        AppendFigureValues(finished.values, CarryOverFigures(), carryOver);
        finished.detail = std::move(carryOver);
        return finished;
    }

private:
    CarryOverObserver observer_;
};

std::unique_ptr<StudyObserver> MakeCarryOver(const StudySetup& setup, const Wants&) {
    const Rule* rule = FindRule(setup.rule);
    // The settings below are read through the rule, so an unknown rule name ends here with
    // StudyProblem's text as the message.
    if (rule == nullptr) {
        throw std::invalid_argument(StudyProblem(setup));
    }
    return std::make_unique<CarryOverStudyObserver>(
        rule->Settings(setup), CriterionOf(setup.sim.m_nOptimType), setup.hist.m_nSampleVolume);
}

// The built-in observers first, then the registered ones in the order they came.
struct ObserverList {
    ObserverList() { factories.emplace_back(kCarryOverObserver, MakeCarryOver); }

    std::mutex mutex;
    std::vector<std::pair<std::string, StudyObserverFactory>> factories;
};

ObserverList& Registry() {
    // Built on the first call, so a static registration object in another source file finds the
    // list ready, built-in entry included, whatever order the files' statics are initialised in.
    static ObserverList list;
    return list;
}

// Joins names for an error message: "a", "a or b", "a, b or c".
std::string Choices(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += i == 0 ? "" : (i + 1 == names.size() ? " or " : ", ");
        text += names[i];
    }
    return text;
}

} // namespace

std::vector<std::string> StudyObserverNames() {
    ObserverList& list = Registry();
    std::lock_guard lock(list.mutex);
    std::vector<std::string> names;
    for (const auto& entry : list.factories) {
        names.push_back(entry.first);
    }
    return names;
}

std::unique_ptr<StudyObserver> MakeStudyObserver(std::string_view name, const StudySetup& setup,
                                                 const Wants& wants) {
    StudyObserverFactory make;
    {
        ObserverList& list = Registry();
        std::lock_guard lock(list.mutex);
        const auto found = std::find_if(list.factories.begin(), list.factories.end(),
                                        [&](const auto& entry) { return entry.first == name; });
        if (found != list.factories.end()) {
            // A copy, because the factory is called after the lock is gone, when a registration
            // may already have moved the vector's entries.
            make = found->second;
        }
    }
    // Registration refuses empty factories, so an empty `make` means that no name matched. The
    // lock must be released by now: StudyObserverNames takes the same mutex, which is not
    // recursive.
    if (!make) {
        throw std::invalid_argument("observe: " + std::string(name) +
                                    " is not an observer; choose " + Choices(StudyObserverNames()));
    }
    std::unique_ptr<StudyObserver> observer = make(setup, wants);
    // MakeStudyObservers recognises an observer it already has by Name(), so a product answering
    // to another name would defeat that check.
    if (!observer || observer->Name() != name) {
        throw std::logic_error("observer " + std::string(name) +
                               ": its factory made no observer of that name");
    }
    return observer;
}

std::vector<std::unique_ptr<StudyObserver>> MakeStudyObservers(const StudySetup& setup,
                                                               const Wants& wants) {
    std::vector<std::string> wanted;
    if (wants.carryOver) {
        wanted.emplace_back(kCarryOverObserver);
    }
    // A name repeated here, carry_over included, does no harm: `add` returns at once for an
    // observer already made.
    wanted.insert(wanted.end(), wants.observe.begin(), wants.observe.end());
    std::vector<std::unique_ptr<StudyObserver>> made;
    std::vector<std::string> making; // the chain of needs being made
    const auto has = [&made](std::string_view name) {
        return std::any_of(made.begin(), made.end(),
                           [&](const auto& observer) { return observer->Name() == name; });
    };
    // Adds one observer after everything it needs. If a needs b, a is constructed first, then b is
    // constructed and appended, then a is appended, giving b, a. It is a std::function so that the
    // lambda can call itself by name.
    std::function<void(const std::string&)> add = [&](const std::string& name) {
        if (has(name)) {
            return;
        }
        // A name still in the chain has come round to itself: with a needing b and b needing a,
        // the second visit to a finds the chain a, b and reports that a needs itself through b.
        if (std::find(making.begin(), making.end(), name) != making.end()) {
            throw std::invalid_argument("observe: " + name + " needs itself through " +
                                        making.back());
        }
        making.push_back(name);
        std::unique_ptr<StudyObserver> observer = MakeStudyObserver(name, setup, wants);
        for (const std::string& need : observer->Needs()) {
            add(need);
        }
        making.pop_back();
        made.push_back(std::move(observer));
    };
    for (const std::string& name : wanted) {
        add(name);
    }
    return made;
}

RegisterStudyObserver::RegisterStudyObserver(std::string name, StudyObserverFactory make) {
    ObserverList& list = Registry();
    std::lock_guard lock(list.mutex);
    // Compared while `name` is still whole; the append below moves it away.
    const bool taken = std::any_of(list.factories.begin(), list.factories.end(),
                                   [&](const auto& entry) { return entry.first == name; });
    if (!make) {
        throw std::logic_error("observer " + name + ": no factory");
    }
    if (taken) {
        throw std::logic_error("an observer of the name " + name + " is registered already");
    }
    list.factories.emplace_back(std::move(name), std::move(make));
}

} // namespace zorvane
