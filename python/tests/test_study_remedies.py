# SPDX-License-Identifier: MIT
"""What Python makes of the remedies of the widened study: method="grouped", the tie and
thin-sample marks, an effective nmix, the hazard method's restricted mean's standard error
and the simultaneous band, with their warnings, attributes and figures.  Their numbers are
the conformance table's (test_conformance.py); here, what is Python's own."""

import math
import pickle
import warnings

import numpy as np
import pytest

import tavisk

TIME, EVENT, GROUP = tavisk.leukaemia_subjects()


def leukaemia(**options):
    settings = dict(time=TIME, event=EVENT, group=GROUP, pmix=0.5, nmix=42)
    settings.update(options)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        return tavisk.fit(**settings)


def tied(n=300, seed=5):
    """Two samples on whole days with censorings that share their times."""
    rng = np.random.default_rng(seed)
    event = rng.exponential(np.repeat([2.5, 5.0], n))
    censor = rng.uniform(0, 6, 2 * n)
    return dict(time=np.ceil(np.minimum(event, censor)), event=event <= censor,
                group=np.repeat(["a", "b"], n), pmix=0.5, nmix=math.inf)


def test_whole_days_warn_of_ties_and_the_grouped_method_does_not():
    with pytest.warns(tavisk.TiesWarning, match='method = "grouped" treats each time as an '
                                                'interval') as caught:
        fitted = tavisk.fit(**tied())
    assert caught[0].filename == __file__
    assert fitted.ties.at_risk > 0.3 and fitted.ties.form > 0
    assert fitted.ties.at_risk_time in set(fitted.table.time)
    with warnings.catch_warnings():
        warnings.simplefilter("error", tavisk.TiesWarning)
        grouped = tavisk.fit(**tied(), method="grouped")
    assert grouped.method == "grouped" and math.isnan(grouped.ties.at_risk)
    assert "life tables" in str(grouped)
    # The life table counts each censoring at risk for half its interval: a lower curve.
    assert (np.asarray(grouped.table.surv) < np.asarray(fitted.table.surv) + 1e-12).all()


def test_thin_rows_are_marked_in_the_table_and_at_chosen_times():
    fitted = leukaemia()
    # 6-MP's third relapse is at week 6.
    assert fitted.thin_until == 6
    table = fitted.table
    assert list(table.columns[-1:]) == ["thin"]
    assert (table.thin == (table.time < 6)).all()
    assert list(fitted.at([0, 5, 6, 40]).thin.isna()) == [False, False, False, True]
    assert list(fitted.at([0, 5, 6]).thin) == [1, 1, 0]


def test_an_effective_nmix_fits_and_the_bootstrap_refuses_it():
    fitted = leukaemia(nmix=41.5)
    assert fitted.nmix == 41.5 and "nmix = 41.5" in str(fitted)
    assert leukaemia(nmix=42).nmix == 42 and isinstance(leukaemia(nmix=42).nmix, int)
    with pytest.raises(ValueError, match="nmix must be a whole number from 1 to 2147483647 for "
                                         "the bootstrap"):
        tavisk.bootstrap(fitted, 10, executor="serial")


def test_the_hazard_methods_restricted_mean_has_its_standard_error():
    means = leukaemia().rmst([10, 20])
    assert (np.asarray(means.se) > 0).all()
    np.testing.assert_allclose(means.upper - means.rmean, means.rmean - means.lower)
    assert "(se " in leukaemia().rmst_lines([10])[0]


def band(**options):
    return leukaemia(**dict(dict(band="simultaneous", band_times=(5, 20), seed=1,
                                 band_draws=200), **options))


def test_a_simultaneous_band_holds_over_its_range_only():
    pointwise, fitted = leukaemia(), band()
    assert fitted.band == "simultaneous" and fitted.band_times == (5, 20)
    assert fitted.band_critical > pointwise.band_critical == pointwise._core.value("z")
    assert fitted.seed == 1 and fitted.band_draws == 200
    table = fitted.table
    inside = (table.time <= 20) & (table.time.shift(-1, fill_value=math.inf) > 5)
    assert table.lower[~inside].isna().all() and not table.lower[inside].isna().any()
    assert (table.lower[inside] <= pointwise.table.lower[inside]).all()
    at = fitted.at([4, 5, 20, 21])
    assert list(at.lower.isna()) == [True, False, False, True]
    # The quantiles keep the pointwise band's limits.
    assert fitted.quantile(0.5).equals(pointwise.quantile(0.5))
    assert "simultaneous over [5, 20]" in str(fitted)
    # The same bits again after a round trip, as from a worker.
    again = pickle.loads(pickle.dumps(fitted))
    assert again.band_critical == fitted.band_critical
    contrast = fitted.contrast(0.2, 0.8)
    assert contrast.attrs["critical"] > pointwise.contrast(0.2, 0.8).attrs["critical"]
    assert contrast.lower[contrast.time < 5].isna().all()


@pytest.mark.parametrize("band_times, message", [
    (None, 'band_times is required with band = "simultaneous": the times from and to that '
           'the band holds over'),
    ((20, 5), "band_times must not end before it begins: from 20 to 5"),
    ((5,), r"band_times must be \(from, to\), two times; got \(5,\)"),
    ((-1, 5), "band_times must be a time of 0 or more, got -1"),
])
def test_a_simultaneous_band_needs_its_range(band_times, message):
    with pytest.raises(ValueError, match=message):
        leukaemia(band="simultaneous", band_times=band_times)


def test_the_seed_is_a_whole_number_of_64_bits():
    assert band(seed=2**64 - 1).seed == 2**64 - 1
    with pytest.raises(ValueError, match="seed must be a whole number"):
        leukaemia(band="simultaneous", band_times=(5, 20), seed=1.5)
    with pytest.raises(ValueError, match="seed must be a whole number from 0 to "
                                         "18446744073709551615"):
        leukaemia(band="simultaneous", band_times=(5, 20), seed=2**64)


def test_the_plot_shades_a_simultaneous_band_over_its_range_and_names_it():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots()
    band().plot(ax=ax)
    labels = [text.get_text() for text in ax.get_legend().get_texts()]
    assert "95% simultaneous band, [5, 20]" in labels
    shade = next(c for c in ax.collections if c.get_label().startswith("95% simultaneous"))
    xs = np.concatenate([path.vertices[:, 0] for path in shade.get_paths()])
    assert xs.min() == 5 and xs.max() == 20
    plt.close(fig)
