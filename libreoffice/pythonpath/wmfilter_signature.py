"""The test of a file's first two bytes that wmview's identification
makes before it walks the record chain: they are the first record's length
field (big-endian, counting the whole record), so the high byte is 0 to 5
(no record is longer than 1535 bytes) and the length is at least 5 (the
field, one data byte and the trailer). A file that fails it is not a
WordMARC document whatever follows (identify says so "by signature"), so
the detector starts no process for it: a text file's first byte is a
character, 6 or more."""

HIGHEST_LENGTH_BYTE = 5
SHORTEST_RECORD = 5
HEAD_SIZE = 2


def may_be_wordmarc(head):
    """False when `head`, a file's first bytes (HEAD_SIZE or fewer when
    the file is shorter), rules out a WordMARC document."""
    return (len(head) >= HEAD_SIZE and head[0] <= HIGHEST_LENGTH_BYTE
            and head[0] * 256 + head[1] >= SHORTEST_RECORD)
