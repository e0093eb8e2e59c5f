"""brisko crf: conditional random fields over label sequences.

Train in memory with Trainer, tag with Tagger, keep models with Model; CRF is
an estimator that follows scikit-learn's conventions (scikit-learn itself is
not needed to import it). A token is a row of column texts or a feature dict
(brisko_crf.attributes). brisko_crf.sklearn is sklearn-crfsuite's CRF on this
library, brisko_crf.metrics its metrics and our chunk scores.
"""
from ._core import Model, version
from .tagger import Tagger
from .trainer import Trainer, read_columns
from .estimator import CRF
from . import metrics
from . import model_data  # adds Model.transitions and Model.top_features
from . import result_files  # adds Model.tag_file

__all__ = ["CRF", "Model", "Tagger", "Trainer", "metrics", "read_columns", "version"]
