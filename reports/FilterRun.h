#pragma once

// Evaluating saved filters on the server and running them from the menu.
namespace FilterRun {

enum class Outcome { Rows, Empty, Canceled };

// Seconds an evaluation may run before the server cancels it.
inline constexpr int evaluationTimeoutSec = 300;

// The evaluation as the client runs it (parameters id_filters, id_user,
// KOL_STEP_SHOW): the result is stored as the filter's, and only the number
// of contacts found comes back (KOL); the grid reads their rows from the
// stored result.
inline constexpr const char* evaluationStatement =
    "select coalesce(cardinality(e.ids), 0) as KOL from FilterEvaluate(:@id_filters, :@id_user, :@KOL_STEP_SHOW) e";

// Evaluates the filter for the current user (EvaluationStatement; with
// `stepsShown` above 0 only the first steps count) under the wait window,
// which can cancel it. A failed evaluation, its time-out included, throws
// the database error; a cancel by the user gives Canceled.
Outcome evaluate(int filterId, int stepsShown);

// "Выполнить" of the filter menu: asks the filter's parameters, evaluates it
// with all its steps and shows the result in the main window's grid. False
// when nothing was shown (cancelled, failed or empty, the user told).
bool runAndShow(int filterId);

} // namespace FilterRun
