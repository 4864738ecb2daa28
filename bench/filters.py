"""What the filters bring, per kind of file: the corpus folder of each kind archived with
`zem a -m5 -s`, with the filters and with --no-filters."""

from common import OUT, checked, fresh_dir, heading, mb, run, table, tree_size, zem, zem_accepts
import corpus

FILTERS = OUT / "filters"


def filters():
    corpus.build(quiet=True)
    heading("filters: size per kind of file, zem a -m5 -s with and without filters")
    if not zem_accepts("-m5", "-s"):
        print("skipped: zem a does not compress yet (no -m5 -s)")
        return
    can_disable = zem_accepts("-m5", "-s", "--no-filters")
    if not can_disable:
        print("note: zem a has no --no-filters yet; sizes with filters only")
    fresh_dir(FILTERS)
    rows = []
    for kind in corpus.kinds():
        source = corpus.CORPUS / kind
        with_filters = FILTERS / f"{kind}.zem"
        run([zem(), "a", "-m5", "-s", with_filters, source])
        size = tree_size(source)
        row = [kind, mb(size), mb(with_filters.stat().st_size)]
        check = checked(with_filters)
        if can_disable:
            without = FILTERS / f"{kind}-no-filters.zem"
            run([zem(), "a", "-m5", "-s", "--no-filters", without, source])
            gain = 1 - with_filters.stat().st_size / without.stat().st_size
            if check == "yes":
                check = checked(without)
            row += [mb(without.stat().st_size), f"{gain * 100:+.1f} %"]
        else:
            row += ["n/a", "n/a"]
        rows.append(row + [check])
    table(rows, ["kind", "files", "with filters", "--no-filters", "saved by filters", "zem t"])
