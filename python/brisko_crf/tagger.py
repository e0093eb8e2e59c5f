"""Tagger: the extension's tagger, which also takes sentences of feature
dicts (brisko_crf.attributes) wherever it takes token rows."""
from . import _core
from .attributes import check_no_dicts, is_dict_sentence, sentence_attributes


class Tagger(_core.Tagger):
    """Labels sentences with a model; usable from several threads at once.
    A sentence is token rows of column texts, or feature dicts."""

    def tag(self, rows):
        """The best labels of a sentence (no label column)."""
        if is_dict_sentence(rows):
            attributes = sentence_attributes(rows)
            return self.tag_attributes(*attributes)
        return _core.Tagger.tag(self, rows_checked(rows))

    def tag_nbest(self, rows, n):
        """The n best label sequences as (labels, probability) pairs, best first."""
        if is_dict_sentence(rows):
            attributes = sentence_attributes(rows)
            return self.tag_attributes_nbest(*attributes, n)
        return _core.Tagger.tag_nbest(self, rows_checked(rows), n)

    def tag_many(self, sentences):
        """The best labels of every sentence of a list."""
        if isinstance(sentences, (str, bytes)):
            raise TypeError("sentences must be a sequence of sentences, not %s" % type(sentences).__name__)
        sentences = list(sentences)
        if not any(is_dict_sentence(s) for s in sentences):
            for index, s in enumerate(sentences):
                rows_checked(s, index)
            return _core.Tagger.tag_many(self, sentences)
        # Every sentence is read before any is tagged.
        read = [sentence_attributes(s, i) if is_dict_sentence(s) else rows_checked(s, i)
                for i, s in enumerate(sentences)]
        return [self.tag_attributes(*r) if isinstance(r, tuple) else _core.Tagger.tag(self, r) for r in read]

    def marginals(self, rows):
        """Per token, a dict from label to its marginal probability."""
        if is_dict_sentence(rows):
            attributes = sentence_attributes(rows)
            return self.attribute_marginals(*attributes)
        return _core.Tagger.marginals(self, rows_checked(rows))


def rows_checked(rows, index=None):
    """The rows, after a TypeError for a dict among them: a dict row would
    otherwise read as its keys."""
    if isinstance(rows, (list, tuple)):
        check_no_dicts(rows, index)
    return rows
