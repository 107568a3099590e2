"""The end-to-end tests' own PMTiles writer, held to the format's published tile ids rather than to the reader's
code: a fault in either would otherwise pass unseen."""
from mapfiles import tile_id


def test_tile_ids_are_the_published_ones():
    # The tile ids the PMTiles format publishes with its own test cases.
    published = {(0, 0, 0): 0, (1, 0, 0): 1, (1, 0, 1): 2, (1, 1, 1): 3, (1, 1, 0): 4, (2, 0, 0): 5,
                 (12, 3423, 1763): 19078479}
    assert {zxy: tile_id(*zxy) for zxy in published} == published
