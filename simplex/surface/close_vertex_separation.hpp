#pragma once

#include <openorvane/basic/types.hpp>

namespace orvane
{
    class BRep;
    class BRepGeometricModifier;

    namespace internal
    {
        class SurfaceProjection;

        /// Moves apart the vertices of the model's surfaces that lie within
        /// 1e-6 of another unique vertex. Two surfaces that share a short
        /// line edge while meeting at a grazing angle get, from their
        /// remeshing one by one, triangles on that edge whose apexes have
        /// the same place on both surfaces, a distance apart smaller than
        /// 1e-6: the model's tolerance makes them one point, and the
        /// triangles around them cross once they are joined. The vertex of
        /// such a pair that only one surface holds goes towards the centre
        /// of its ring of neighbours, put back on its input surface
        /// (`projection`, may be null), by the largest of the steps 1, 1/2,
        /// 1/4, ... of that way that leaves it farther than 1e-6 from every
        /// other unique vertex and makes no triangle meet another one
        /// beyond their common vertices (exact predicates). A pair where no
        /// step does is left as it is. Pairs are taken in the order of
        /// their unique vertices, so the result depends neither on hashing
        /// nor on threads. Returns the number of vertices moved.
        index_t separate_close_vertices( BRep& model,
            BRepGeometricModifier& modifier,
            const SurfaceProjection* projection );

        /// Splits every inner surface edge that passes within 1e-6 of a
        /// vertex of a line holding both its ends at that vertex, which the
        /// surface then holds too. A surface remeshed on its own may join
        /// two vertices it shares with another surface's line by a straight
        /// edge where that line runs straight as well: the edge goes through
        /// the line's vertices, which the surface did not hold, and the two
        /// surfaces would meet there beyond their common vertices. Line
        /// edges stay, and so do edges of a surface that already holds the
        /// line vertex (it would hold it twice). Surfaces are taken in model
        /// order, polygons in index order, line vertices in line order.
        /// Returns the number of splits.
        index_t join_edges_to_line_vertices( BRep& model, BRepGeometricModifier& modifier );

        /// Makes a triangle that two or more surfaces hold on the same three
        /// unique vertices (surfaces that meet at a grazing angle and lay
        /// the same triangle between lines they share) a triangle of one
        /// surface only: holders, the last surface first, flip one of their
        /// edges there until one holder is left, each the first of its
        /// edges that is not on a line and whose flip makes no triangle
        /// meet another beyond their common vertices (exact predicates).
        /// A flip that turns a new triangle against the two it replaces (a
        /// flip across a corner that is not convex folds the surface over
        /// itself) is left to a second round, taken only when no holder
        /// has another flip.
        /// Triangles are taken in the order of their unique vertices.
        /// Returns the number of flips.
        index_t split_twice_held_triangles( BRep& model, BRepGeometricModifier& modifier );
    } // namespace internal
} // namespace orvane
