#include <background/element_search.hpp>

#include <vector>

#include <openorvane/geometry/aabb.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/predicates.hpp>

namespace
{
    using orvane::index_t;

    /// Whether the distance from the point to the tetrahedron is zero, as
    /// point_tetrahedron_distance finds it, without its projections onto the
    /// facets: a tetrahedron with a volume holds the point exactly when no
    /// sub-tetrahedron made by replacing one corner by the point has the
    /// opposite orientation; a point outside it is at a positive distance.
    /// A flat tetrahedron has no inside and is measured.
    bool is_at_zero_distance(
        const orvane::Point< 3 >& point, const orvane::Tetrahedron& tetrahedron )
    {
        const auto orientation = orvane::tetrahedron_volume_sign( tetrahedron );
        if( orientation == orvane::SIDE::zero )
        {
            return std::get< 0 >(
                       orvane::point_tetrahedron_distance( point, tetrahedron ) )
                   == 0.;
        }
        for( const orvane::local_index_t replaced : { 0, 1, 2, 3 } )
        {
            auto sub = tetrahedron;
            sub.set_point( replaced, point );
            const auto side = orvane::tetrahedron_volume_sign( sub );
            if( side != orvane::SIDE::zero && side != orientation )
            {
                return false;
            }
        }
        return true;
    }

    /// The first element at zero distance from the point in the visiting
    /// order of the branch-and-bound search (detail::closest_element): at
    /// each inner node the child whose box is nearer first, the second
    /// child on a tie. Only boxes holding the point can hold such an
    /// element, and the branch-and-bound search visits every one of them
    /// until it has found one, so both searches end on the same element;
    /// this one skips the exact distances of the elements around it.
    std::optional< index_t > first_element_at_zero_distance(
        const orvane::AABBTree< 3 >& tree,
        const orvane::Point< 3 >& point,
        const std::vector< orvane::Tetrahedron >& tetrahedra )
    {
        using Tree = orvane::AABBTree< 3 >;
        std::optional< index_t > found;
        const auto visit = [&]( const auto& self, index_t node, index_t begin,
                               index_t end ) -> void {
            if( Tree::is_leaf( begin, end ) )
            {
                const auto element = tree.element_at( begin );
                if( is_at_zero_distance( point, tetrahedra[element] ) )
                {
                    found = element;
                }
                return;
            }
            const auto middle = Tree::middle( begin, end );
            const auto first = Tree::first_child( node );
            const auto second = Tree::second_child( node, begin, middle );
            const auto left = tree.node_box( first ).signed_distance( point );
            const auto right = tree.node_box( second ).signed_distance( point );
            const auto visit_left = [&] {
                if( !found && left <= 0. )
                {
                    self( self, first, begin, middle );
                }
            };
            const auto visit_right = [&] {
                if( !found && right <= 0. )
                {
                    self( self, second, middle, end );
                }
            };
            if( left < right )
            {
                visit_left();
                visit_right();
            }
            else
            {
                visit_right();
                visit_left();
            }
        };
        if( tree.nb_bboxes() > 0 && tree.bounding_box().signed_distance( point ) <= 0. )
        {
            visit( visit, Tree::ROOT, 0, tree.nb_bboxes() );
        }
        return found;
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        template < typename Mesh >
        class ElementSearch< Mesh >::Impl
        {
        public:
            /// The snapshot: the corner points of every tetrahedron (element
            /// i of the tree is tetrahedron i), and the tree over their boxes.
            /// Only the geometry is kept: the searches read nothing else, and
            /// a full copy of the solid with its tables and attributes costs
            /// several times its size at every rebuild.
            std::vector< Tetrahedron > tetrahedra;
            AABBTree< Mesh::dim > tree;
            /// Whether the tree stands for `tetrahedra`. The tree is built
            /// at the first search of a snapshot: a snapshot replaced or
            /// released before any search (the last one of an insertion,
            /// say) never costs a tree. The tree is the one an immediate
            /// build would give, from the same boxes.
            bool tree_built{ false };

            const AABBTree< Mesh::dim >& built_tree()
            {
                if( !tree_built )
                {
                    std::vector< BoundingBox< Mesh::dim > > boxes;
                    boxes.reserve( tetrahedra.size() );
                    for( const auto& tetrahedron : tetrahedra )
                    {
                        boxes.push_back( tetrahedron.bounding_box() );
                    }
                    tree = AABBTree< Mesh::dim >{ boxes };
                    tree_built = true;
                }
                return tree;
            }
        };

        template < typename Mesh >
        ElementSearch< Mesh >::ElementSearch()
            : impl_( std::make_unique< Impl >() )
        {
        }

        template < typename Mesh >
        ElementSearch< Mesh >::~ElementSearch() = default;

        template < typename Mesh >
        std::pair< index_t, double > ElementSearch< Mesh >::closest_element(
            const Point< Mesh::dim >& point ) const
        {
            const auto& tree = impl_->built_tree();
            if( tree.nb_bboxes() == 0 )
            {
                return { NO_ID, 0. };
            }
            const auto& tetrahedra = impl_->tetrahedra;
            const auto distance = [&tetrahedra](
                                      const Point< Mesh::dim >& query, index_t element ) {
                return std::get< 0 >(
                    point_tetrahedron_distance( query, tetrahedra[element] ) );
            };
            const auto seed = detail::closest_leaf_element( tree, point );
            const auto seed_distance = distance( point, seed );
            // A distance to a tetrahedron is never negative: a point found
            // inside one ends the search.
            if( seed_distance <= 0. )
            {
                return { seed, seed_distance };
            }
            if( const auto inside =
                    first_element_at_zero_distance( tree, point, tetrahedra ) )
            {
                return { inside.value(), 0. };
            }
            return detail::closest_element(
                tree, point, distance, seed, seed_distance, 0. );
        }

        template < typename Mesh >
        ElementSearchBuilder< Mesh >::ElementSearchBuilder(
            ElementSearch< Mesh >& search )
            : search_( search )
        {
        }

        template < typename Mesh >
        void ElementSearchBuilder< Mesh >::update_element_search(
            const Mesh& mesh )
        {
            auto& impl = *search_.impl_;
            // The old snapshot goes before the new one is taken, so that
            // the two are never held at once.
            impl.tree = AABBTree< Mesh::dim >{};
            impl.tree_built = false;
            impl.tetrahedra.clear();
            impl.tetrahedra.shrink_to_fit();
            std::vector< Tetrahedron > tetrahedra;
            tetrahedra.reserve( mesh.nb_polyhedra() );
            for( index_t tetrahedron = 0; tetrahedron < mesh.nb_polyhedra();
                 tetrahedron++ )
            {
                tetrahedra.push_back( mesh.tetrahedron( tetrahedron ) );
            }
            impl.tetrahedra = std::move( tetrahedra );
        }

        template < typename Mesh >
        void ElementSearchBuilder< Mesh >::release_element_search()
        {
            auto& impl = *search_.impl_;
            impl.tree = AABBTree< Mesh::dim >{};
            impl.tree_built = false;
            std::vector< Tetrahedron >{}.swap( impl.tetrahedra );
        }

        template class ElementSearch< TetrahedralSolid< 3 > >;
        template class ElementSearchBuilder< TetrahedralSolid< 3 > >;
    } // namespace internal
} // namespace orvane
