#!/usr/bin/python3
"""Reads the writer's NetCDF files with xarray, as a user would, and compares
them with what the writer was given.

    cf_check.py EXPECTED.json

EXPECTED.json: {"files": [{"path", "times": [ISO 8601 UTC, one per row],
"checks": [{"var", "row" (-1: a coordinate, whole), "kind" (number | text |
time), "value" (number, list, text, ISO time or null for missing)}]}]}.
Exit status 0 when everything matches, 1 with the differences on standard
output, 2 when xarray is not installed.
"""
import json
import sys

try:
    import numpy as np
    import xarray as xr
except ImportError as e:
    print(f"xarray is not available: {e}")
    sys.exit(2)


def as_datetime(text):
    if text is None:
        return np.datetime64("NaT", "ns")
    return np.datetime64(text.rstrip("Z"), "ns")


def as_numbers(value):
    def one(x):
        return np.nan if x is None else float(x)

    if isinstance(value, list):
        return np.array([one(x) for x in value], dtype=np.float64)
    return np.array(one(value), dtype=np.float64)


def check_file(expected, failures):
    path = expected["path"]
    with xr.open_dataset(path) as ds:
        if ds.attrs.get("Conventions") != "CF-1.8":
            failures.append(f"{path}: Conventions is {ds.attrs.get('Conventions')!r}")
        times = ds["time"].values
        want = np.array([as_datetime(t) for t in expected["times"]])
        if times.dtype.kind != "M":
            failures.append(f"{path}: time was not decoded to datetimes ({times.dtype})")
        elif not np.array_equal(times, want):
            failures.append(f"{path}: times {times} != {want}")
        for c in expected["checks"]:
            var, row, kind, value = c["var"], c["row"], c["kind"], c["value"]
            if var not in ds.variables:
                failures.append(f"{path}: no variable {var}")
                continue
            got = ds[var].isel(time=row).values if row >= 0 else ds[var].values
            try:
                if kind == "text":
                    assert str(got) == value, f"{got!r} != {value!r}"
                elif kind == "time":
                    assert np.array_equal(np.asarray(got, dtype="datetime64[ns]"), as_datetime(value), equal_nan=True), \
                        f"{got} != {value}"
                else:
                    np.testing.assert_array_equal(np.asarray(got, dtype=np.float64).ravel(),
                                                  as_numbers(value).ravel())
            except AssertionError as e:
                failures.append(f"{path}: {var} row {row}: {e}")


def main():
    with open(sys.argv[1]) as f:
        expected = json.load(f)
    failures = []
    for file_expected in expected["files"]:
        try:
            check_file(file_expected, failures)
        except Exception as e:  # a file xarray cannot read at all
            failures.append(f"{file_expected['path']}: {type(e).__name__}: {e}")
    for line in failures:
        print(line)
    print(f"{len(expected['files'])} files, {len(failures)} differences")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
