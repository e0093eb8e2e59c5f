#include "training/line_search.h"

#include <algorithm>
#include <cmath>

namespace {

const double ftol = 0.0001;    // sufficient-decrease factor
const double gtol = 0.9;       // curvature factor
const double xtol = 1e-7;      // relative interval width counted as too small
const double stpmin = 1e-20;   // smallest step
const double stpmax = 1e20;    // largest step
const int maxfev = 20;         // evaluations allowed per line search
const double xtrapf = 4.0;     // extrapolation factor before bracketing
const double bisection_share = 0.66;     // the bracket must shrink this much per two steps
const double bracket_cap = (double)0.66f;  // single-precision 0.66, as the step cap was tuned

double max3(double a, double b, double c) {
    return std::max(std::max(a, b), c);
}

// The minimiser of the cubic through the trial (stp, fp, dp) and the end
// point (ste, fe, de), reached from stp. (fe - fp) / (stp - ste) has the
// bits of (fp - fe) / (ste - stp): both operands only change sign.
double cubic_from_trial(double stp, double fp, double dp, double ste, double fe, double de) {
    double theta = 3 * (fe - fp) / (stp - ste) + de + dp;
    double s = max3(std::fabs(theta), std::fabs(de), std::fabs(dp));
    double gamma = s * std::sqrt((theta / s) * (theta / s) - (de / s) * (dp / s));
    if (stp > ste) gamma = -gamma;
    double p = (gamma - dp) + theta;
    double q = ((gamma - dp) + gamma) + de;
    double r = p / q;
    return stp + r * (ste - stp);
}

// The step-selection routine of More and Thuente. (stx, fx, dx) is the best
// step so far with its value and derivative, (sty, fy, dy) the other end of
// the interval, (stp, fp, dp) the trial. Chooses the next step within
// [stmin, stmax], updates the interval and reports its case in infoc
// (0: inconsistent input, nothing changed).
void safeguarded_step(double& stx, double& fx, double& dx, double& sty, double& fy,
                      double& dy, double& stp, double fp, double dp, bool& brackt,
                      double stmin, double stmax, int& infoc) {
    if ((brackt && (stp <= std::min(stx, sty) || stp >= std::max(stx, sty))) ||
        dx * (stp - stx) >= 0 || stmax < stmin) {
        infoc = 0;
        return;
    }
    double sgnd = dp * (dx / std::fabs(dx));
    bool cap;     // keep the step away from the far end of the bracket
    double stpf;  // the new step before clamping
    if (fp > fx) {
        // Higher value: the minimum is bracketed; take the cubic step if it
        // is closer to stx than the quadratic one, else their midpoint.
        infoc = 1;
        cap = true;
        double theta = 3 * (fx - fp) / (stp - stx) + dx + dp;
        double s = max3(std::fabs(theta), std::fabs(dx), std::fabs(dp));
        double gamma = s * std::sqrt((theta / s) * (theta / s) - (dx / s) * (dp / s));
        if (stp < stx) gamma = -gamma;
        double p = (gamma - dx) + theta;
        double q = ((gamma - dx) + gamma) + dp;
        double r = p / q;
        double stpc = stx + r * (stp - stx);
        double stpq = stx + ((dx / ((fx - fp) / (stp - stx) + dx)) / 2) * (stp - stx);
        if (std::fabs(stpc - stx) < std::fabs(stpq - stx))
            stpf = stpc;
        else
            stpf = stpc + (stpq - stpc) / 2;
        brackt = true;
    } else if (sgnd < 0) {
        // Derivatives of opposite sign: bracketed; the cubic step if it is
        // farther from stp than the secant step, else the secant step.
        infoc = 2;
        cap = false;
        double stpc = cubic_from_trial(stp, fp, dp, stx, fx, dx);
        double stpq = stp + (dp / (dp - dx)) * (stx - stp);
        if (std::fabs(stpc - stp) > std::fabs(stpq - stp))
            stpf = stpc;
        else
            stpf = stpq;
        brackt = true;
    } else if (std::fabs(dp) < std::fabs(dx)) {
        // Same sign, decreasing magnitude: the cubic step only when it lies
        // beyond stp in the right direction, otherwise an end of the range.
        infoc = 3;
        cap = true;
        double theta = 3 * (fx - fp) / (stp - stx) + dx + dp;
        double s = max3(std::fabs(theta), std::fabs(dx), std::fabs(dp));
        double gamma =
            s * std::sqrt(std::max(0.0, (theta / s) * (theta / s) - (dx / s) * (dp / s)));
        if (stp > stx) gamma = -gamma;
        double p = (gamma - dp) + theta;
        double q = (gamma + (dx - dp)) + gamma;
        double r = p / q;
        double stpc;
        if (r < 0 && gamma != 0)
            stpc = stp + r * (stx - stp);
        else if (stp > stx)
            stpc = stpmax;
        else
            stpc = stpmin;
        double stpq = stp + (dp / (dp - dx)) * (stx - stp);
        if (brackt)
            stpf = std::fabs(stp - stpc) < std::fabs(stp - stpq) ? stpc : stpq;
        else
            stpf = std::fabs(stp - stpc) > std::fabs(stp - stpq) ? stpc : stpq;
    } else {
        // Same sign, no decrease in magnitude: the cubic step through stp
        // and sty when bracketed, else an end of the range.
        infoc = 4;
        cap = false;
        if (brackt) {
            stpf = cubic_from_trial(stp, fp, dp, sty, fy, dy);
        } else {
            stpf = stp > stx ? stpmax : stpmin;
        }
    }

    if (fp > fx) {
        sty = stp;
        fy = fp;
        dy = dp;
    } else {
        if (sgnd < 0) {
            sty = stx;
            fy = fx;
            dy = dx;
        }
        stx = stp;
        fx = fp;
        dx = dp;
    }

    stpf = std::min(stmax, stpf);
    stpf = std::max(stmin, stpf);
    stp = stpf;
    if (brackt && cap) {
        double c = stx + bracket_cap * (sty - stx);
        if (sty > stx)
            stp = std::min(c, stp);
        else
            stp = std::max(c, stp);
    }
}

}  // namespace

void line_search::set_first_step(double first_step) {
    nfev = 0;
    stp = first_step;
}

bool line_search::start(double f, double slope) {
    infoc = 1;
    dginit = slope;
    if (!(dginit < 0)) return false;  // not a descent direction
    brackt = false;
    stage1 = true;
    nfev = 0;
    finit = f;
    dgtest = ftol * dginit;
    width = stpmax - stpmin;
    width1 = 2 * width;
    stx = 0;
    sty = 0;
    fx = finit;
    fy = finit;
    dgx = dginit;
    dgy = dginit;
    stmin = 0;
    stmax = stp + xtrapf * stp;
    return true;
}

int line_search::next(double f, double dg) {
    info = 0;
    ++nfev;
    const double ftest1 = finit + stp * dgtest;  // the sufficient-decrease bound at stp
    if (brackt && (stp <= stmin || stp >= stmax || infoc == 0)) info = 6;
    if (stp == stpmax && f <= ftest1 && dg <= dgtest)
        info = 5;
    else if (stp == stpmin && (f > ftest1 || dg >= dgtest))
        info = 4;
    if (nfev >= maxfev) info = 3;
    if (brackt && stmax - stmin <= xtol * stmax) info = 2;
    if (f <= ftest1 && std::fabs(dg) <= gtol * (-dginit)) info = 1;
    if (info == 1) return 2;
    if (info != 0) return -1;

    if (stage1 && f <= ftest1 && dg >= std::min(ftol, gtol) * dginit) stage1 = false;
    if (stage1 && f <= fx && f > ftest1) {
        // First stage with a decrease but not enough: step on the
        // function shifted by the sufficient-decrease line.
        double fm = f - stp * dgtest;
        double fxm = fx - stx * dgtest;
        double fym = fy - sty * dgtest;
        double dgm = dg - dgtest;
        double dgxm = dgx - dgtest;
        double dgym = dgy - dgtest;
        safeguarded_step(stx, fxm, dgxm, sty, fym, dgym, stp, fm, dgm, brackt, stmin,
                         stmax, infoc);
        fx = fxm + stx * dgtest;
        fy = fym + sty * dgtest;
        dgx = dgxm + dgtest;
        dgy = dgym + dgtest;
    } else {
        safeguarded_step(stx, fx, dgx, sty, fy, dgy, stp, f, dg, brackt, stmin, stmax,
                         infoc);
    }
    if (brackt) {
        // Bisect when the bracket did not shrink enough in two steps.
        if (std::fabs(sty - stx) >= bisection_share * width1) stp = stx + 0.5 * (sty - stx);
        width1 = width;
        width = std::fabs(sty - stx);
        stmin = std::min(stx, sty);
        stmax = std::max(stx, sty);
    } else {
        stmin = stx;
        stmax = stp + xtrapf * (stp - stx);
    }
    return 0;
}

double line_search::trial_step() {
    if (stp < stpmin) stp = stpmin;
    if (stp > stpmax) stp = stpmax;
    // While bracketed, fall back to the best step when no progress is
    // possible any more, so that the last evaluation is the best point.
    if (brackt && (stp <= stmin || stp >= stmax || nfev >= maxfev - 1 || infoc == 0 ||
                   stmax - stmin <= xtol * stmax))
        stp = stx;
    info = -1;
    return stp;
}

double line_search::first_trial_step() const { return std::min(std::max(stp, stpmin), stpmax); }
