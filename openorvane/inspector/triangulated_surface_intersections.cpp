/*
 * Finds the pairs of triangles of one surface that meet, under the exact contact rules of
 * detail::mesh_triangles_intersect. The public class only forwards to Impl, which holds a
 * SurfaceTriangles giving both the box tree and the triangle records. A query runs a one-tree
 * ParallelBoxPairs search over that tree and keeps the candidate pairs that the exact test
 * accepts. detail::intersecting_triangles does the same for plain point and triangle arrays, over
 * a single-precision tree whose boxes it computes from the points. Only the 3D finder is
 * instantiated.
 */
#include <openorvane/inspector/triangulated_surface_intersections.hpp>

#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/geometry/float_aabb.hpp>
#include <openorvane/inspector/contact_predicates.hpp>
#include <openorvane/inspector/parallel_box_pairs.hpp>
#include <openorvane/inspector/surface_triangles.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>

namespace orvane
{
    template < index_t dimension >
    class TriangulatedSurfaceIntersections< dimension >::Impl
    {
    public:
        explicit Impl( const TriangulatedSurface< dimension >& surface )
            : triangles_( surface )
        {
        }

        // Uses the caller's tree instead of building one; the tree must outlive this Impl.
        Impl( const TriangulatedSurface< dimension >& surface,
            const AABBTree< dimension >& tree )
            : triangles_( surface, tree )
        {
        }

        std::vector< std::pair< index_t, index_t > > intersecting_elements() const
        {
            // A search within one tree: each pair comes once, as (lower, higher), in ascending
            // order whatever the number of threads.
            return internal::ParallelBoxPairs< dimension >{ triangles_.tree() }
                .accepted_pairs( [this]( index_t polygon0, index_t polygon1 ) {
                    // Runs on pool threads at once, so it only reads triangles_.
                    return detail::mesh_triangles_intersect(
                        triangles_.triangle( polygon0 ), triangles_.triangle( polygon1 ) );
                } );
        }

    private:
        // Source of both the tree that supplies the candidates and the triangle records that the
        // exact test reads.
        internal::SurfaceTriangles triangles_;
    };

    template < index_t dimension >
    TriangulatedSurfaceIntersections< dimension >::TriangulatedSurfaceIntersections(
        const TriangulatedSurface< dimension >& surface )
        : impl_( std::make_unique< Impl >( surface ) )
    {
    }

    template < index_t dimension >
    TriangulatedSurfaceIntersections< dimension >::TriangulatedSurfaceIntersections(
        const TriangulatedSurface< dimension >& surface, const AABBTree< dimension >& tree )
        : impl_( std::make_unique< Impl >( surface, tree ) )
    {
    }

    // Defaulted here, where Impl is a complete type, as std::unique_ptr< Impl > needs for its
    // deleter.
    template < index_t dimension >
    TriangulatedSurfaceIntersections< dimension >::~TriangulatedSurfaceIntersections() =
        default;

    template < index_t dimension >
    std::vector< std::pair< index_t, index_t > >
        TriangulatedSurfaceIntersections< dimension >::intersecting_elements() const
    {
        return impl_->intersecting_elements();
    }

    // Only dimension 3 is instantiated, so only TriangulatedSurfaceIntersections< 3 > can be used.
    template class TriangulatedSurfaceIntersections< 3 >;

    namespace detail
    {
        std::vector< std::pair< index_t, index_t > > intersecting_triangles(
            absl::Span< const Point< 3 > > points,
            absl::Span< const std::array< index_t, 3 > > triangles )
        {
            // Builds a record on each call; its pointers point into `points`, so that span's
            // storage must outlive the search. The spans are captured by value, as views.
            const auto triangle = [points, triangles]( index_t t ) {
                const auto& vertices = triangles[t];
                return MeshTriangle{ vertices, { &points[vertices[0]], &points[vertices[1]],
                                                   &points[vertices[2]] } };
            };
            // Each box is made from the points when the build asks for it,
            // rather than kept in a list beside the tree. The node boxes are
            // single precision, half the memory to write and to walk: the
            // few more candidates they let through are decided by the same
            // exact test as the others.
            const FloatAABBTree< 3 > tree{ static_cast< index_t >( triangles.size() ),
                [points, triangles]( index_t t ) {
                    // Starts empty, so after the loop the box is exactly the bounding box of the
                    // triangle's three vertices.
                    BoundingBox< 3 > box;
                    for( const auto vertex : triangles[t] )
                    {
                        box.add_point( points[vertex] );
                    }
                    return box;
                } };
            // Uses the same self-search as the class, so it gives the same order; any extra
            // candidates the float boxes let through are settled by the same exact test.
            return internal::ParallelBoxPairs< 3, FloatAABBTree< 3 > >{ tree }.accepted_pairs(
                [&triangle]( index_t triangle0, index_t triangle1 ) {
                    return mesh_triangles_intersect( triangle( triangle0 ), triangle( triangle1 ) );
                } );
        }
    } // namespace detail
} // namespace orvane
