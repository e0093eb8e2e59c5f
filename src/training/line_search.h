#ifndef BRISKO_TRAINING_LINE_SEARCH_H
#define BRISKO_TRAINING_LINE_SEARCH_H

// The More-Thuente line search along one direction, on the values and
// slopes alone: the caller moves x to each trial step and evaluates there.
// start() takes f and the slope g.d at step 0, then each trial_step()
// gives the step to try and next() takes f and g.d there, until next()
// accepts (strong Wolfe conditions) or gives up.
class line_search {
public:
    double stp = 0;  // the step being tried, or the first trial step once set
    // -1 while a search is under way; 0 before one; 1 when it accepted a
    // step; 2 to 6 why it gave up (3: too many evaluations).
    int info = 0;

    // A new direction: no search has run along it yet.
    void clear() { info = 0; }
    // The first trial step of the next search.
    void set_first_step(double first_step);
    // Starts a search from value f with `slope` (g.d) along the direction;
    // false when that is no descent direction.
    bool start(double f, double slope);
    // Value f and slope dg (g.d) at the trial step: 2 when the step is
    // accepted, -1 when the search gives up (info says why), 0 for a new
    // trial step.
    int next(double f, double dg);
    // The step of the next trial point, clamped to the allowed range (the
    // best step so far when the bracket leaves no room); marks the search
    // as under way.
    double trial_step();
    // What trial_step() gives first after start(): the first step clamped
    // to the allowed range (nothing is bracketed then).
    double first_trial_step() const;

private:
    int nfev = 0;  // evaluations of the current search
    // (stx, fx, dgx) the best step so far with its value and slope, (sty,
    // fy, dgy) the other end of the interval, [stmin, stmax] where the next
    // step may lie, width and width1 the interval's last two widths.
    double stx = 0, fx = 0, dgx = 0, sty = 0, fy = 0, dgy = 0, stmin = 0, stmax = 0, width = 0, width1 = 0;
    bool brackt = false;  // the minimum lies between stx and sty
    bool stage1 = false;  // still on the function shifted by the sufficient-decrease line
    int infoc = 0;        // the case of the last safeguarded step (0: inconsistent input)
    // Value and slope at step 0, and the slope's sufficient-decrease share.
    double finit = 0, dginit = 0, dgtest = 0;
};

#endif
