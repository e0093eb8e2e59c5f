"""brisko crf: conditional random fields over label sequences.

Train in memory with Trainer, tag with Tagger, keep models with Model; CRF is
an estimator that follows scikit-learn's conventions (scikit-learn itself is
not needed to import it).
"""
from ._core import Model, Tagger, version
from .trainer import Trainer, read_columns
from .estimator import CRF
from . import model_data  # adds Model.transitions and Model.top_features
from . import result_files  # adds Model.tag_file

__all__ = ["CRF", "Model", "Tagger", "Trainer", "read_columns", "version"]
